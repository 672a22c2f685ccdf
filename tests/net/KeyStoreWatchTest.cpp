// The key store watch over a real folder: what a reader of the store is told
// as the folder and the file come and go.
#include "net/KeyStoreWatch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Folder {
    Folder()
    {
        char pattern[] = "/tmp/ov3d-keystore-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~Folder()
    {
        std::remove((path + "/store/keys.ini").c_str());
        std::remove((path + "/store/keys.ini.tmp").c_str());
        rmdir((path + "/store").c_str());
        rmdir(path.c_str());
    }
    void write(const std::string& name, const char* text)
    {
        FILE* file = std::fopen((path + "/store/" + name).c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs(text, file);
        std::fclose(file);
    }
    std::string path;
};

TEST(KeyStoreWatch, MissingFolderIsReportedOnceThenItsCreationAndWrites)
{
    Folder folder;
    KeyStoreWatch watch(folder.path + "/store/keys.ini");

    EXPECT_TRUE(watch.pollChanged()) << "the first poll: nothing was read yet";
    for (int poll = 0; poll < 3; ++poll)
        EXPECT_FALSE(watch.pollChanged()) << "no folder, no store: nothing to read again";

    ASSERT_EQ(mkdir((folder.path + "/store").c_str(), 0700), 0);
    EXPECT_TRUE(watch.pollChanged()) << "the folder appeared: the store may exist now";
    EXPECT_FALSE(watch.pollChanged());

    folder.write("other.txt", "x");
    EXPECT_FALSE(watch.pollChanged()) << "another file of the folder";
    std::remove((folder.path + "/store/other.txt").c_str());
    EXPECT_FALSE(watch.pollChanged());

    folder.write("keys.ini.tmp", "[a]\n");
    ASSERT_EQ(std::rename((folder.path + "/store/keys.ini.tmp").c_str(), (folder.path + "/store/keys.ini").c_str()), 0);
    EXPECT_TRUE(watch.pollChanged()) << "the store replaced by a rename";
    EXPECT_FALSE(watch.pollChanged());

    std::remove((folder.path + "/store/keys.ini").c_str());
    ASSERT_EQ(rmdir((folder.path + "/store").c_str()), 0);
    EXPECT_TRUE(watch.pollChanged()) << "the folder went away with the store";
    EXPECT_FALSE(watch.pollChanged()) << "and stays away";
}

TEST(KeyStoreWatch, EmptyPathWatchesNothing)
{
    KeyStoreWatch watch("");
    EXPECT_FALSE(watch.pollChanged());
}

} // namespace
