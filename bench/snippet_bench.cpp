// The snippet tokeniser on hostile text: a megabyte of opening braces that
// never close must take linear time (goal: well under 50 ms each).
#include "core/sessions/snippet_expander.h"

#include <benchmark/benchmark.h>

namespace {

void tokenise(benchmark::State &state, const QString &text)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(vendrel::SnippetExpander::tokenise(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}

void BM_TokeniseOpenBraces(benchmark::State &state)
{
    tokenise(state, QString(1 << 20, u'{'));
}

void BM_TokeniseDoubleOpenBraces(benchmark::State &state)
{
    tokenise(state, QStringLiteral("{{").repeated(1 << 19));
}

// Every brace closes far away: "{x" a megabyte long, then one "}}".
void BM_TokeniseLateCloser(benchmark::State &state)
{
    tokenise(state, QStringLiteral("{x").repeated(1 << 19) + QStringLiteral("}}"));
}

// Text beyond ASCII goes through the grapheme rules: braces with and
// without combining marks.
void BM_TokeniseBracesWithMarks(benchmark::State &state)
{
    tokenise(state, QStringLiteral("{\u0301{{").repeated(1 << 18));
}

void BM_TokeniseTypicalSnippet(benchmark::State &state)
{
    tokenise(state, QStringLiteral("ssh -p {port} {user}@{host} 'tail -n {{lines?}} {{file}}' # {date}"));
}

} // namespace

BENCHMARK(BM_TokeniseOpenBraces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TokeniseDoubleOpenBraces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TokeniseLateCloser)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TokeniseBracesWithMarks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TokeniseTypicalSnippet);
BENCHMARK_MAIN();
