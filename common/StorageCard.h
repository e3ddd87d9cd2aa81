// Removable storage cards and the helpers that look for them.
//
// A storage card is a folder directly below the installation root that either is a
// mount point or is named, one name a line, in the file "<root>/storage-cards" (so tests
// and the demo make a card from a plain folder). Symbolic links are never cards.
// IsStorageCard and ListStorageCards are the one place of that rule.
//
// Folders are console paths ("\Storage Card\"), mapped below the root.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zem {

// The name of the settings file below the root that lists card folders.
inline constexpr std::string_view kStorageCardList = "storage-cards";

bool IsStorageCard(std::string_view name);
// Names of every card folder below the root, in ascending byte order.
std::vector<std::string> ListStorageCards();

// True when the folder holds an entry "Kelda.sys" (the LOG storage card's key).
// An empty folder argument gives false.
bool HasLogStorageKey(std::string_view folder);
// True when the folder holds an entry "SLDdata.col" (a ZOV data-collection card).
bool HasCollectionSwitch(std::string_view folder);

// Puts a backslash before and after a non-empty text; an empty text stays empty and
// gives false.
bool WrapInBackslashes(std::string& text);

// The card with the greatest name (byte order) other than "Network" that is neither
// the LOG storage card nor a data-collection card, written "\name\". No such card: the
// empty text and false.
bool FindBackupCard(std::string& out);

// Deletes the folder's contents. Subfolders are emptied by recursion and removed when
// removeSubfolders is set; stopAtFirstFailure ends at the first failed deletion. A
// symbolic link is deleted as a link and never followed, also when the folder itself is
// one (then nothing is deleted and the result is 0). Returns 1 when the folder is
// missing or everything asked for was deleted, 0 when any deletion failed.
int DeleteFolderContents(std::string_view folder, bool removeSubfolders, bool stopAtFirstFailure);

}  // namespace zem
