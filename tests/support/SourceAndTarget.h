#pragma once

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace oribel::test {

// A fresh temporary folder holding an empty source folder `src` and an empty target folder
// `dst`, all named by their bytes, for the tests of the file commands.
class SourceAndTargetFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        root = QFile::encodeName(temp.path()).toStdString();
        src = root + "/src";
        dst = root + "/dst";
        ASSERT_EQ(::mkdir(src.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(dst.c_str(), 0755), 0);
    }

    std::string Src(const std::string& name) const { return src + "/" + name; }
    std::string Dst(const std::string& name) const { return dst + "/" + name; }

    QTemporaryDir temp;
    std::string root;
    std::string src;
    std::string dst;
};

} // namespace oribel::test
