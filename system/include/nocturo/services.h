// SPDX-License-Identifier: MIT
// The tables in force: which Files, Ui, Desktop, code pages, file types,
// lanes and spread the program calls. A program installs its machine's at start; a
// test installs scripted or fault-injecting ones for a scope; a program
// that runs several jobs at once gives each worker thread its own.
#pragma once

namespace plat {

class Files;
class Ui;
class Desktop;
class CodePages;
class FileTypes;
class Lanes;
class Spread;

// One record of every table. Until a table is installed, the one in force
// is its default where it has one: no code pages but the built-in 1252
// (NoCodePages), no file types, every question "cannot tell"
// (UnknowingFileTypes), one lane on the calling thread (InlineLanes), the
// process alone in its search (LoneSpread).
// Files, Ui and Desktop have none: calling one that nobody installed is a
// start-up bug.
struct Services {
    Files *files = nullptr;
    Ui *ui = nullptr;
    Desktop *desktop = nullptr;
    CodePages *codePages = nullptr;
    FileTypes *fileTypes = nullptr;
    Lanes *lanes = nullptr;
    Spread *spread = nullptr;
};

// Puts the tables of services in force for the process (a null member
// leaves the one in force), returning the record that was in force. Not
// thread-safe: called at start-up and by tests.
Services Install(const Services &services);

// Puts services in force for the calling thread alone, over the process's
// record (a null member: the process's table), returning what this thread
// had. The subsystems keep asking for the tables in force and never learn
// of threads.
Services InstallForThread(const Services &services);

// The process's record, what the threads put over it aside.
Services ProcessServices();

// Install or InstallForThread for one scope: puts back exactly what was in
// force when it ends.
class Installed {
  public:
    enum class Scope { Process, Thread };
    explicit Installed(const Services &services, Scope scope = Scope::Process);
    ~Installed();
    Installed(const Installed &) = delete;
    Installed &operator=(const Installed &) = delete;

  private:
    Services previous_;
    Scope scope_;
};

// The tables in force on the calling thread.
Files &FilesInForce();
Ui &UiInForce();
Desktop &DesktopInForce();
CodePages &CodePagesInForce();
FileTypes &FileTypesInForce();
Lanes &LanesInForce();
Spread &SpreadInForce();

} // namespace plat
