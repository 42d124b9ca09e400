#include "platform/posix/FileMappings.h"
#include "platform/qt/Fonts.h"

#include <QPainterPath>
#include <QRawFont>
#include <QTest>
#include <gtest/gtest.h>
#include <vector>

namespace furrowkin {
namespace {

/// Resident kilobytes of the font files and font caches this process has mapped.
long long fontResidentKb() {
    long long total = 0;
    for (const posix::FileMapping& mapping : posix::currentMappings())
        if (isFontDataPath(mapping.path))
            total += mapping.residentKb;
    return total;
}

/// The outlines of the glyphs of a text in the UI font. FreeType loads each outline from
/// the font file anew (outlines are not cached), so this reads the file's pages.
std::vector<QPainterPath> outlines(const QString& text) {
    const QRawFont raw = QRawFont::fromFont(uiFont(18, FontSpec::Weight::regular, false));
    std::vector<QPainterPath> paths;
    for (quint32 glyph : raw.glyphIndexesForString(text))
        paths.push_back(raw.pathForGlyph(glyph));
    return paths;
}

const QString text = QStringLiteral("已赚 0.04 rmb 薪资与时间设置");

TEST(FontPagesTest, GivenBackPagesComeBackWithTheFontsContent) {
    const std::vector<QPainterPath> before = outlines(text);
    if (fontResidentKb() == 0)
        GTEST_SKIP() << "the UI font is not read through a mapped file here";
    ASSERT_FALSE(before.empty());
    EXPECT_FALSE(before.front().isEmpty());

    EXPECT_GT(releaseFontPages(), 0);
    EXPECT_EQ(fontResidentKb(), 0);

    EXPECT_EQ(outlines(text), before);
    EXPECT_GT(fontResidentKb(), 0); // read from the file again
}

TEST(FontPagesTest, SoonIsOnceTheEventLoopHasWaited) {
    outlines(text);
    if (fontResidentKb() == 0)
        GTEST_SKIP() << "the UI font is not read through a mapped file here";
    releaseFontPagesSoon();
    releaseFontPagesSoon(); // a second call only moves the moment
    EXPECT_GT(fontResidentKb(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(fontResidentKb(), 0, 20000);
}

TEST(FontPagesTest, KnowsFontFilesAndFontCachesByTheirPaths) {
    struct Case {
        const char* path;
        bool fontData;
    };
    const Case cases[] = {
        {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", true},
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans.TTF", true},
        {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.otc", true},
        {"/usr/share/fonts/opentype/urw-base35/C059-Roman.otf", true},
        {"/usr/share/fonts/X11/Type1/C059-BdIta.pfb", true},
        {"/home/user/.local/share/fonts/my font.ttf (deleted)", true},
        {"/var/cache/fontconfig/6cc790b63b123a6a96ee260fcdad32a9-le64.cache-8", true},
        {"/home/user/.cache/fontconfig/e13b20fdb08344e0e664864cc2ede53d-le64.cache-9", true},
        {"/usr/lib/x86_64-linux-gnu/libfreetype.so.6.18.3", false},
        {"/usr/lib/x86_64-linux-gnu/libfontconfig.so.1.12.0", false},
        {"/usr/share/qt6/translations/qtbase_zh_CN.qm", false},
        {"/var/cache/other/6cc790b63b123a6a96ee260fcdad32a9-le64.cache-8", false},
        {"/usr/share/fonts/truetype", false},
        {"/home/user/notes.ttf.txt", false},
        {"[heap]", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isFontDataPath(c.path), c.fontData) << c.path;
}

} // namespace
} // namespace furrowkin
