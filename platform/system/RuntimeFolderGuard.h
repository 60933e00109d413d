#pragma once

// Without XDG_RUNTIME_DIR, Qt looks there while the application is made (for the sandbox's
// files), says on standard error that it is not set and makes /tmp/runtime-<user>, which stays
// after the program has ended. Made before the application, this gives Qt an empty private
// folder of its own for that moment; opened() removes it and puts the environment back.
class RuntimeFolderGuard
{
public:
    RuntimeFolderGuard();
    ~RuntimeFolderGuard();
    RuntimeFolderGuard(const RuntimeFolderGuard &) = delete;
    RuntimeFolderGuard &operator=(const RuntimeFolderGuard &) = delete;

    void opened();
};

// Removes the folder given to Qt, if there is one, without allocating: for an end of the
// program in the middle of the application's construction.
void RemoveRuntimeStandIn();
