/* Ids of the extractor's resources: part of the package format, shared by the stub's resource
   script, its code, the wizard and kvpack, which rewrites them. C, for the resource compiler. */
#pragma once

/* String table, one block in language 1033 (entries 0 to 15, the block's resource id 1). */
#define IDS_BLOCK_ID 1
#define IDS_LANGUAGE 1033
#define IDS_PACKAGE_TITLE 0
#define IDS_FATAL_ERROR 1
#define IDS_NO_TEMP_FOLDER 2
#define IDS_NO_RUNTIME 3
#define IDS_CORRUPT_PACKAGE 4
#define IDS_WIZARD_LABEL 5
/* Package options, space-separated words that kvpack writes ("unattended"); absent in the stub. */
#define IDS_PACKAGE_OPTIONS 6
/* Why a place did not take the runtime folder, a line each in the message that lists them. */
#define IDS_PLACE_FOLDER_NOT_MADE 7
#define IDS_PLACE_NOT_WRITABLE 8
#define IDS_PLACE_ARCHIVE_NOT_WRITTEN 9
#define IDS_PLACE_LIBRARY_NOT_LOADED 10

/* The icon group is found by its name, MAINICON; the manifest and version record are id 1. */
#define IDR_MANIFEST 1
#define IDR_VERSION 1

/* The project's own resources of type KVINFO (key=value lines): the versions, the default icon. */
#define IDR_KVINFO_VERSION 1
#define IDR_KVINFO_ICON 2
