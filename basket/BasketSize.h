#ifndef VELORA_BASKET_BASKETSIZE_H
#define VELORA_BASKET_BASKETSIZE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Env.h"

namespace VLR {

// The size of the basket tree, kept in the content of the basket's lock file so that a quota check
// costs no walk of the tree: measured at start-up, then moved on by each change the library makes
// under the lock, so that every process on the data directory reads the same figure. The lock
// file itself is not counted: the tree holds what waits to be sent, and what was set aside.
//
// The figure is written with the modification time and the bytes of every directory of the tree
// and is marked "changing" while a change is under way. It is measured again (one walk) when it is
// missing or unreadable, when a process died during a change, and when one of those directories
// changed since (another program added, removed or renamed an entry) or is gone. A directory
// that had changed so shortly before the figure was written that a later change could bear the
// same time is listed again alone, and the tree walked only when it no longer holds the bytes
// the figure gives it: "shortly" is as wide as the step of the directory's time (a whole second,
// or two, where the file system keeps no finer one), so that a pass right after the library's own
// change costs what that directory holds, not what the tree does. What another program writes
// inside an existing file is seen at the next start-up.
class BasketSize {
 public:
  // For one pass of a caller that holds the basket's lock.
  explicit BasketSize(Env::FileLock& lock);
  BasketSize(const BasketSize&) = delete;
  BasketSize& operator=(const BasketSize&) = delete;

  // The tree's bytes, read or measured once per pass.
  std::uint64_t bytes();
  // The part of them under the set-aside directory, read with them.
  std::uint64_t setAsideBytes();
  // Marks the figure "changing" until commit: a pass that dies in between leaves it to be measured.
  void begin();
  // n bytes added to or removed from the file at path (or the directory path ending with "/",
  // one without sub-directories). A path the figure cannot place makes the commit measure.
  void add(std::uint64_t n, const std::string& path);
  void remove(std::uint64_t n, const std::string& path);
  // Writes the figure moved by what was added and removed. directoriesChanged: the pass added,
  // removed or renamed an entry, or moved bytes into or out of the set-aside directory, so the
  // directories' times are taken again and the set-aside part is counted again.
  void commit(bool directoriesChanged);

  // The tree's bytes, the lock taken for the read; a walk when the lock cannot be taken.
  static std::uint64_t measure(const std::string& location);
  // The tree's bytes outside the set-aside directory, what waits to be sent, read as measure does.
  static std::uint64_t measureWaiting(const std::string& location);
  // A walk of the tree, for a caller that could not take the lock.
  static std::uint64_t walkTree();
  // Measures the tree again now and keeps the figure (start-up).
  static void remeasure(const std::string& location);
  // Runs change, which alters nothing of the tree but dir, under the lock (handed to it; none when
  // it cannot be taken), and moves the figure by what dir's size did. Answers what change answers.
  static long follow(const std::string& dir, const std::function<long(Env::FileLock*)>& change,
                     const std::string& location);

 private:
  // A directory of the tree (its path below the root, ending with "/"; the root's is empty), its
  // modification time when the figure was last measured or moved, and the bytes of its own files.
  struct Directory {
    std::string path;
    std::int64_t modifiedNanos = 0;
    std::uint64_t bytes = 0;
  };
  struct Move {
    std::string path;
    std::uint64_t bytes;
    bool added;
  };

  // Walks the tree and writes the figure it finds, with the directories' times.
  void measureNow();
  // The figure read is still true: no directory's time moved, and each one not yet settled holds
  // what the figure says (listed alone), so that the figure accounts from now. false when a walk
  // is needed.
  bool confirmDirectories();
  // Lists again each directory whose time moved or is not settled by since, from which the figure
  // then accounts; false when the tree's directories are no longer those known (one came or
  // went), which only a walk can follow.
  bool followDirectories(std::uint64_t since);
  // The known directory that holds path's bytes; nullptr when none does alone.
  Directory* directoryOf(const std::string& path);
  // Moves the directories' bytes by what add and remove gave; false when one could not be placed.
  bool applyMoves();
  std::uint64_t asideOfDirectories() const;
  void write(char state);

  Env::FileLock& lock_;
  bool read_ = false;
  unsigned long lockedAgain_ = 0;  // the lock's count of new lock files when the figure was read
  std::uint64_t bytes_ = 0;
  std::uint64_t aside_ = 0;
  // The moment (milliseconds) from which the figure accounts for every change: a directory time
  // settled by then changes with any later change.
  std::uint64_t since_ = 0;
  std::vector<Directory> directories_;
  std::uint64_t added_ = 0;
  std::uint64_t removed_ = 0;
  std::vector<Move> moves_;
};

}  // namespace VLR

#endif
