// Starts the kit core for each array test and catches the kit's reports, so
// a test can tell whether a refusal was reported.
#pragma once

#include "kit/core/igCore.h"
#include "kit/core/igMalloc.h"
#include "kit/core/igObject.h"
#include "kit/core/igReport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class ArrayFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        coreStartup();
        reports().clear();
        igReportHandler::setHandler(&capture);
    }
    void TearDown() override
    {
        for (igObject* object : owned)
            object->release();
        owned.clear();
        igReportHandler::reset();
        coreShutdown();
    }

    // Released before the core goes down.
    template <class T> T* keep(T* object)
    {
        if (object != nullptr)
            owned.push_back(object);
        return object;
    }

    static std::vector<std::string>& reports()
    {
        static std::vector<std::string> texts;
        return texts;
    }

    // A pool block holding a copy of bytes.
    template <class T> static T* block(std::initializer_list<T> values)
    {
        auto* memory = static_cast<T*>(igMalloc(values.size() * sizeof(T)));
        size_t i = 0;
        for (const T& value : values)
            memory[i++] = value;
        return memory;
    }

private:
    std::vector<igObject*> owned;

    static int capture(int, const char* text)
    {
        reports().emplace_back(text);
        return IG_REPORT_CONTINUE;
    }
};
