// The kit started for each test, with a small loadable scene class whose
// fields cover every kind a record carries: plain values, a string, an
// object reference, an owned block, a raw reference and a block of counted
// object references.
#pragma once

#include "kit/igb/IgbWriter.h"

#include "kit/core/igCore.h"
#include "kit/core/igIGBFile.h"
#include "kit/core/igResourceManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class igIgbNode : public igNamedObject {
    IG_DECLARE_CLASS(igIgbNode)

    int32_t _value = 0;
    float _scale = 0;
    const char* _label = nullptr;
    igIgbNode* _child = nullptr;
    void* _block = nullptr; // owned characters
    void* _raw = nullptr; // points into a block it does not own
    void* _children = nullptr; // owned block of counted nodes
};

// A subclass with one field of its own, for files written when its parent
// had fewer fields.
class igIgbLeaf : public igIgbNode {
    IG_DECLARE_CLASS(igIgbLeaf)

    int32_t _extra = 0;
};

namespace igbtest {

// Releases a kit object at the end of a scope.
template <class T> struct Held {
    T* object = nullptr;
    explicit Held(T* held)
        : object(held)
    {
    }
    ~Held() { igRelease(object); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T* operator->() const { return object; }
    T* get() const { return object; }
};

class IgbFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        coreStartup();
        igIGBFile::getClassMeta();
        igIGBFile::markLoadable(igIgbNode::getClassMeta());
        igIGBFile::markLoadable(igIgbLeaf::getClassMeta());
    }
    void TearDown() override { coreShutdown(); }

    // Writes bytes as name in the scratch folder and reads them.
    igIGBFile* read(const std::vector<uint8_t>& bytes, const std::string& name = "scene.igb")
    {
        std::string path = scratch.write(name, bytes);
        igIGBFile* file = igIGBFile::create();
        file->readFile(path.c_str());
        return file;
    }

    ScratchFolder scratch;
};

} // namespace igbtest
