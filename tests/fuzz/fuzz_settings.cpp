// The settings reader on arbitrary file contents: whatever it takes from a
// file, the file written from that reads back as the same values, all
// eight of them, and writing those again gives the same text.

#include "optionsfile.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

bool same(const OptionsFile::Values &a, const OptionsFile::Values &b)
{
    return a.geometry == b.geometry && a.state == b.state && a.fixedLanguage == b.fixedLanguage
        && a.language == b.language && a.samplePoints == b.samplePoints && a.infinite == b.infinite
        && a.sampleRate == b.sampleRate && a.skipRepeat == b.skipRepeat;
}

[[noreturn]] void fail(const char *what, const QByteArray &written)
{
    std::fprintf(stderr, "settings round trip: %s\n--- written ---\n%s\n", what, written.constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    OptionsFile::Values first;
    OptionsFile::parse(QByteArray(reinterpret_cast<const char *>(data), int(size)), first);
    const QByteArray written = OptionsFile::serialize(first);

    OptionsFile::Values second;
    const OptionsFile::Fields found = OptionsFile::parse(written, second);
    // Every value is written; an empty text (geometry, state, language) is
    // an empty element, which sets nothing and needs not.
    OptionsFile::Fields all = OptionsFile::FixedLanguage | OptionsFile::Infinite | OptionsFile::SamplePoints
        | OptionsFile::SampleRate | OptionsFile::SkipRepeat;
    if (!first.geometry.isEmpty())
        all |= OptionsFile::Geometry;
    if (!first.state.isEmpty())
        all |= OptionsFile::State;
    if (!first.language.isEmpty())
        all |= OptionsFile::Language;
    if ((found & all) != all)
        fail("a written field does not read back", written);
    if (!same(first, second))
        fail("the values read back differ", written);
    if (OptionsFile::serialize(second) != written)
        fail("writing again gives another text", written);
    return 0;
}
