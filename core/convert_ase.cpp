/*
 * Converts a single line, or a whole source either in pieces read at offsets or line by line
 * through one reader. The reader is given CondenseForConversion, which shortens long lines in
 * place before they are converted.
 */
#include "convert_ase.hpp"

#include <cstring>

#include "block_classifier.hpp"
#include "extract_word.hpp"
#include "line_conversion.hpp"
#include "split_conversion.hpp"

namespace ase2heat {

using namespace line_conversion;

std::optional<std::string> ConvertAseLine(std::string_view line) {
    // Room after the line, as the reader leaves it.
    std::string padded(line);
    // SeparatorBits gets a pointer without a length, so there must be readable bytes past even an
    // empty line.
    padded.append(padding::kReadableFromLineStart, '\0');
    std::optional<std::string> out;
    const auto keep = [&out](std::string_view built) { out.emplace(built); };
    FunctionOutput output(keep);
    ConvertLine({padded.data(), line.size()}, SeparatorBits(padded.data()), output);
    return out;
}

AseLineReader::Condensed CondenseForConversion(char* prefix, std::size_t size) {
    std::size_t read = 0;
    const auto skip_separators = [&] {
        while (read < size && IsWordSeparator(prefix[read])) {
            ++read;
        }
    };
    const auto word_end = [&] {
        std::size_t end = read;
        while (end < size && !IsWordSeparator(prefix[end])) {
            ++end;
        }
        return end;
    };

    skip_separators();
    const std::size_t keyword_end = word_end();
    const std::string_view keyword(prefix + read, keyword_end - read);
    // A word that reaches the end of the prefix may go on after it.
    const bool keyword_complete = keyword_end < size;
    // A first word longer than kInterp is dropped even when unfinished, since more bytes cannot
    // make it a keyword; a shorter unfinished one is kept undecided.
    if (keyword.size() > kInterp.size() || (keyword_complete && !IsShapeVertexKeyword(keyword))) {
        return {0, true};
    }
    std::memmove(prefix, keyword.data(), keyword.size());
    std::size_t written = keyword.size();
    if (!keyword_complete) {
        return {written, false};
    }
    // Each gap becomes one separator and word 2 its first byte, so the
    // bytes written never pass the bytes still to be read.
    read = keyword_end;
    for (int word = 2; word <= 4; ++word) {
        skip_separators();
        // Written before the end check, so that a prefix ending in a gap keeps one separator and
        // bytes added later do not join the word before.
        prefix[written++] = ' ';
        if (read == size) {
            return {written, false};
        }
        const std::size_t end = word_end();
        // One byte of word 2 holds its place, so words 3 and 4 keep their numbers: after the
        // keyword, "  12  1.5  2.5 x" becomes " 1 1.5 2.5".
        const std::size_t kept = word == 2 ? 1 : end - read;
        std::memmove(prefix + written, prefix + read, kept);
        written += kept;
        if (end == size) {
            return {written, false};
        }
        read = end;
    }
    return {written, true};
}

std::uint64_t ConvertAseSource(ByteSource& source, OutputLineSink sink) {
    if (OffsetReads* const input = source.AtOffsets()) {
        // Without a plan nothing has been read from source yet, so the reader below still starts
        // at its first byte.
        if (const std::optional<SplitSettings> split =
                PlanSplit(input->Size(), input->Processors())) {
            return ConvertInPieces(*input, sink, *split);
        }
    }
    AseLineReader reader(source, AseLineReader::kDefaultReadSize, CondenseForConversion);
    return ConvertLinesTo(reader, sink);
}

}  // namespace ase2heat
