// The arena owns the registry's tables (names, types, operators), the root
// struct and every value record made at run time. Building one is split into
// steps so that a test can stand a registry up without the settings schema or
// any file:
//
//     mwArena arena;            // becomes the current arena
//     arena.initTables();       // built-in types and operators
//     arena.makeBareRoot();     // "root" with an empty "templates"
//
// startArena runs the same steps with the settings schema and the command
// line, as the application shell does once at start-up. Main thread only:
// the thread that makes the arena is the registry's main thread, the only
// one whose getters and setters pass their check (onRegistryThread).
#pragma once

#include "common/base/Status.h"
#include "common/registry/NameTable.h"
#include "common/registry/Value.h"

#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

struct mwRoot; // the settings block, declared by the settings schema

class mwArena {
public:
    mwArena(); // becomes the current arena
    ~mwArena(); // frees every record it made; the previous arena becomes current again
    mwArena(const mwArena&) = delete;
    mwArena& operator=(const mwArena&) = delete;

    // Tables with the built-in types and operators. A change counter still
    // at 0 becomes 1, as at start-up, so that the first read of every value
    // made from here on runs its operator.
    void initTables();
    // A root struct "root" holding an empty struct "templates", owned by the arena.
    mwValue* makeBareRoot();
    // The settings schema's root struct and block (the schema owns both).
    void setRoot(mwValue* rootStruct, mwRoot* block);
    // Command-line words after the program name: the words before the first
    // "-option" are files to open (returned in files); from it on, registry text.
    Status readCommandLine(int argc, const char* const* argv, std::vector<std::u16string>* files);
    // Folders for readInstallFile, readUserFile and writeUserFile; empty ones
    // fall back to getInstallRoot and getUserFolder.
    void setFolders(std::u16string installRoot, std::u16string userFolder);

    // Record bookkeeping for mwValue::create and destroy.
    mwValue* allocateRecord();
    void freeRecord(mwValue* value);

    mwNameTable names;
    mwNameTable types;
    mwNameTable operators;
    mwValue* root = nullptr;
    mwRoot* rootBlock = nullptr;
    mwValue* templates = nullptr;
    uint32_t templateCount = 0;
    mwValue* offOn = nullptr;
    mwValue* objectMeta = nullptr;
    std::u16string installFolder;
    std::u16string userFolder;

private:
    void publishTypes();

    mwArena* previous;
    std::thread::id mainThread = std::this_thread::get_id();
    friend bool onRegistryThread();
    friend class mwCheckpoint;
    std::unordered_set<mwValue*> records;
};

// The arena the registry functions work on, or null.
mwArena* currentArena();

// Steps of startArena that live outside the registry: the settings schema
// (which builds the root and reads the settings files) and the opening of
// the log channels. Without a schema a bare root stands in; without an
// opener the channels are opened from root.errFile and root.logFile.
struct mwArenaSteps {
    void (*runSchema)(mwArena& arena) = nullptr;
    void (*openLogChannels)(mwArena& arena) = nullptr;
};
void setArenaSteps(const mwArenaSteps& steps);

// Builds the process's registry: tables, root and schema, then the command
// line, then the log channels, which from then on flush as root.errNoBuf and
// root.logNoBuf say at each message. Files to open are returned in files.
mwArena* startArena(int argc, const char* const* argv, std::vector<std::u16string>* files);

// Makes the log channels stop reading root.errNoBuf and root.logNoBuf in
// place (they keep the choice made when they were opened) when either lies
// in [begin, end), or in any case for a null begin. Whoever frees those
// values calls it first: the settings block for its own, the arena always.
void withdrawLogFlushSettings(const void* begin, const void* end);
