// The space measurement's thread. The query is shared by its asker and its thread and freed by
// whichever lets go last; what crosses between them is the stop flag, the ended event and the
// figures, written before the event is set and read only after it is seen set.
#include "wizard/space_query.h"

#include "common/handle_owners.h"
#include "common/text_buffer.h"
#include "format/buffer_sizes.h"

#include <iterator>
#include <new>

struct SpaceQuery {
  volatile LONG holders;  // the asker and the thread
  volatile LONG stop;     // set when the asker lets go
  KernelHandle ended;     // manual-reset event, set once the figures are there
  PayloadEntries* entries;
  bool keepExisting;
  SpaceFigures figures;
  wchar_t destination[kPathBufferUnits];
};

namespace {

// The thread's stack, reserved (and committed as it is used): the volume query's path buffers
// live on it, three PathBuffers of any path the system takes.
constexpr SIZE_T kQueryStackBytes = 1024 * 1024;

void ReleaseQuery(SpaceQuery* query) {
  if (InterlockedDecrement(&query->holders) != 0) return;
  ReleasePayloadEntries(query->entries);
  query->~SpaceQuery();
  HeapFree(GetProcessHeap(), 0, query);
}

DWORD WINAPI MeasureOnThread(LPVOID parameter) {
  auto* query = static_cast<SpaceQuery*>(parameter);
  MeasurePayloadSpace(query->entries, query->destination, query->keepExisting, &query->stop,
                      &query->figures);
  SetEvent(query->ended.Get());
  ReleaseQuery(query);
  return 0;
}

}  // namespace

SpaceQuery* StartSpaceQuery(PayloadEntries* entries, const wchar_t* destination,
                            bool keepExisting) {
  void* memory = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(SpaceQuery));
  if (memory == nullptr) return nullptr;
  auto* query = new (memory) SpaceQuery;
  query->holders = 1;
  query->keepExisting = keepExisting;
  HoldPayloadEntries(entries);
  query->entries = entries;
  query->ended.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!query->ended.IsValid() || !CopyText(query->destination, std::size(query->destination),
                                           destination)) {
    ReleaseQuery(query);
    return nullptr;
  }
  // The thread's own hold, taken before it can run and let go.
  query->holders = 2;
  KernelHandle thread(CreateThread(nullptr, kQueryStackBytes, MeasureOnThread, query,
                                   STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (!thread.IsValid()) {
    query->holders = 1;
    ReleaseQuery(query);
    return nullptr;
  }
  return query;
}

bool SpaceQueryEnded(SpaceQuery* query, SpaceFigures* figures) {
  return WaitForSpaceQuery(query, 0, figures);
}

bool WaitForSpaceQuery(SpaceQuery* query, DWORD timeoutMs, SpaceFigures* figures) {
  if (WaitForSingleObject(query->ended.Get(), timeoutMs) != WAIT_OBJECT_0) return false;
  *figures = query->figures;
  return true;
}

void LetGoOfSpaceQuery(SpaceQuery* query) {
  if (query == nullptr) return;
  InterlockedExchange(&query->stop, 1);
  ReleaseQuery(query);
}
