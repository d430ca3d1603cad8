/*
 * Checks that TextLineReader, reading through a buffer of the given size, yields exactly the lines
 * LoadTextLines gives for the same file. The texts mix CR, LF and CRLF endings, empty text and
 * lines longer than the buffer, and LineNumber must equal the line count.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/Strings.h"
#include "testsupport/TempFolder.h"
#include "viewer/TextLineReader.h"

namespace vizmo {
namespace {

TEST(TextLineReaderTest, GivesTheLinesOfLoadTextLinesAtAnyBufferSize) {
    testing::TempFolder folder;
    const std::string longLine(5000, 'x');
    const std::vector<std::string> texts = {
        "",
        "a",
        "a\r\n",
        "a\r\nb",
        "a\n\nb\n",
        "a\rb\r\n\r",
        "\r\n\r\n",
        "\r",
        "\n",
        "ab\r\r\ncd",
        "a\rb",
        "x;1\r\ny;2\r\n",
        longLine + "\r\n" + longLine + "\n" + longLine,
    };
    for (std::size_t k = 0; k < texts.size(); ++k) {
        const auto file = folder / ("t" + std::to_string(k) + ".txt");
        testing::WriteFile(file, texts[k]);
        const std::vector<std::string> expected = LoadTextLines(file);
        // Buffers of 2 to 7 bytes split CRLF pairs and long lines across reads; 1 << 20 holds each
        // whole file.
        for (std::size_t bufferSize : {2u, 3u, 4u, 7u, 1u << 20}) {
            TextLineReader reader(file, bufferSize);
            std::vector<std::string> got;
            std::string_view line;
            while (reader.Next(line)) got.emplace_back(line);
            EXPECT_EQ(got, expected) << "text " << k << ", buffer " << bufferSize;
            EXPECT_EQ(reader.LineNumber(), expected.size());
        }
    }
    // A file that does not exist throws when the reader is built.
    EXPECT_THROW(TextLineReader(folder / "missing.txt"), std::runtime_error);
}

}  // namespace
}  // namespace vizmo
