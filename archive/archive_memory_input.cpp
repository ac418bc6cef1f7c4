// Bytes in memory as the archive reader's input: an image read without a file (tests, and any
// caller that holds the image already). In a file of its own, so that a program that never reads
// memory does not carry it.
#include "archive/archive_state.h"

#include <string.h>

namespace {

MemoryInput* MemoryOf(void* context) { return static_cast<MemoryInput*>(context); }

int GetMemoryLength(void* context, uint64_t* length) {
  *length = MemoryOf(context)->size;
  return 0;
}

int SeekMemory(void* context, uint64_t offset) {
  MemoryInput* memory = MemoryOf(context);
  // As a file allows: a position past the end reads nothing.
  memory->position = offset < memory->size ? static_cast<size_t>(offset) : memory->size;
  return 0;
}

int ReadMemory(void* context, void* buffer, size_t* size) {
  MemoryInput* memory = MemoryOf(context);
  size_t left = memory->size - memory->position;
  if (*size > left) *size = left;
  if (*size > 0) memcpy(buffer, memory->bytes + memory->position, *size);
  memory->position += *size;
  return 0;
}

}  // namespace

void UseMemoryInput(ArchiveReader* reader, const uint8_t* bytes, size_t size) {
  MemoryInput* memory = &StateOf(reader)->memory;
  memory->bytes = bytes;
  memory->size = size;
  memory->position = 0;
  ImageReadCallbacks io = {memory, GetMemoryLength, SeekMemory, ReadMemory};
  UseArchiveInput(reader, &io);
}
