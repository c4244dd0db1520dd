#pragma once

#include <string>

namespace Zur::Vorn::Fs {

// Tree removal that never follows a symbolic link: a link is removed itself, wherever it leads.
// Folders are entered through descriptors opened without following links, each is listed once
// (the work is linear in the entries), and the way back up goes through "..", checked against
// the folder that was left, so a folder swapped for a link while the removal runs is removed,
// not followed, and a deep tree needs two descriptors. Each returns 0, also when nothing stood
// there, or the errno of the first step that failed.
//
// With `threads` above 1, that many threads remove the tree at once, files and folders, each
// taking folders from one stack of work until the tree is gone; the outcome is the same. Those
// threads too reach each folder from its parent's descriptor, never by a path from the top, so
// the work stays linear in the entries at any depth; they keep at most eight folders a thread
// open for the stack and hold three descriptors each besides. A folder deeper than those reach
// is moved up, below the folder being removed (where the run's user alone may write both folders),
// and taken again from there, so that a deep chain costs one opening a folder, where climbing back
// by ".." would cost two; until the removal ends, such a folder stands there under a name of its
// own (".moved-N"). What they leave (what failed, or a folder they could not open) is met by the
// one-thread removal after them, which reports it.

// Removes what stands at path (a final "/" is ignored), a folder with everything below it.
[[nodiscard]] int RemoveTree(const std::string& path);

// Removes what stands at `name` inside the open folder `parent`.
[[nodiscard]] int RemoveTreeAt(int parent, const std::string& name, unsigned threads = 1);

// Removes everything inside the open folder, which stays open and in place.
[[nodiscard]] int RemoveContents(int folder, unsigned threads = 1);

} // namespace Zur::Vorn::Fs
