// XDG folders of a test's own, so that the machine's desktop entries, scheme handlers and
// settings do not count and nothing a test writes reaches the person's own folders.
#pragma once

#include <filesystem>
#include <string>

namespace rvtest {

// Makes data/applications, config, cache, sysdata and sysconfig under `root`, points
// XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_DATA_DIRS and XDG_CONFIG_DIRS at them,
// and unsets the variables by which xdg-mime and xdg-open recognise a running desktop (they
// would ask its own tools).
void usePrivateDesktopFolders(const std::filesystem::path& root);

// Shell scripts that stand in for the desktop's tools (xdg-open, xdg-email), first in PATH for
// as long as this lives; PATH is put back as it was when it goes.
class FakeDesktopTools {
  public:
    // The scripts go to `bin`, which is made when missing.
    explicit FakeDesktopTools(std::filesystem::path bin);
    ~FakeDesktopTools();
    FakeDesktopTools(const FakeDesktopTools&) = delete;
    FakeDesktopTools& operator=(const FakeDesktopTools&) = delete;

    // Writes the tool `name` with the shell script `script` (its "#!/bin/sh" line included).
    void add(const std::string& name, const std::string& script);

  private:
    std::filesystem::path bin_;
    std::string savedPath_;
};

}  // namespace rvtest
