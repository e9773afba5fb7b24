// How the shell's process keeps and gives back freed heap memory. A large call of the bridge
// allocates and frees megabytes several times over (the argument as text, the command's own
// copy, its reply); by default the C library maps each such block afresh and unmaps it when
// freed, or gives the heap's freed top back at once, so every large call pays again for
// touching new pages. The shell has those blocks come from the heap and keeps what is freed,
// and gives back all freed memory a moment after a page has loaded and once large calls have
// stopped coming.
#include <malloc.h>

#include <chrono>

#include "gtk/gtk.backend.hpp"

namespace dremin::gtk {
namespace {

// Blocks up to this size come from the heap, which keeps them for reuse once freed.
constexpr int kHeapBlockLimit = 32 * 1024 * 1024;
// The pending give-back, if any; only the main thread touches it.
guint give_back_source = 0;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

}  // namespace

void keep_freed_heap_memory() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, kHeapBlockLimit);
  mallopt(M_TRIM_THRESHOLD, 2 * kHeapBlockLimit);
#endif
}

void give_back_freed_heap_memory(std::chrono::milliseconds after) {
  if (give_back_source != 0) {
    g_source_remove(give_back_source);
  }
  give_back_source = g_timeout_add(
      static_cast<guint>(after.count()),
      [](gpointer) -> gboolean {
        give_back_source = 0;
#ifdef __GLIBC__
        malloc_trim(0);
#endif
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

}  // namespace dremin::gtk
