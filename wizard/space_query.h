// One measurement of the payload's space at a destination on a thread of its own, so that a slow
// or dead network path never holds the thread that asked: the asker looks for the figures when
// it likes, waits for them no longer than it chooses, and lets the query go whenever it wants;
// the thread frees what it used once it ends, however late.
#pragma once

#include <windows.h>

#include "extract/payload_space.h"

struct SpaceQuery;

// Starts measuring the payload of entries (held by the query until it ends) at destination, a
// full path. Null when no thread could be started.
SpaceQuery* StartSpaceQuery(PayloadEntries* entries, const wchar_t* destination,
                            bool keepExisting);
// True once the measurement has ended, with its figures copied into *figures; false while it
// runs. Never waits.
bool SpaceQueryEnded(SpaceQuery* query, SpaceFigures* figures);
// Waits at most timeoutMs for the measurement; as SpaceQueryEnded.
bool WaitForSpaceQuery(SpaceQuery* query, DWORD timeoutMs, SpaceFigures* figures);
// The asker is done with query (null: nothing); a measurement still running stops at its next
// file, or ends whenever the system answers it.
void LetGoOfSpaceQuery(SpaceQuery* query);
