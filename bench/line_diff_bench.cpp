// Seconds taken by unified_diff and line_diff_stats on two 16 MiB sides of
// short lines: unrelated sides (the pathological case the cost cap is for)
// and sides that differ in a few lines.
//
//   line_diff_bench [MiB]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/history/line_diff.h"

namespace {

// Short lines of random letters, 1 to 6 each: most lines occur once or twice.
std::string random_letters(size_t bytes, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out;
  out.reserve(bytes + 8);
  while (out.size() < bytes) {
    const int len = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < len; ++i) out += static_cast<char>('a' + rng() % 26);
    out += '\n';
  }
  return out;
}

// Short lines drawn from a few hundred words: every line matches thousands
// of lines opposite, the hardest case for the search.
std::string random_words(size_t bytes, uint32_t seed) {
  std::mt19937 vocab_rng(7);
  std::vector<std::string> vocab;
  for (int i = 0; i < 300; ++i) {
    std::string w;
    for (int k = 0; k < 3; ++k) w += static_cast<char>('a' + vocab_rng() % 8);
    vocab.push_back(w + "\n");
  }
  std::mt19937 rng(seed);
  std::string out;
  out.reserve(bytes + 8);
  while (out.size() < bytes) out += vocab[rng() % vocab.size()];
  return out;
}

// `text` with `edits` lines replaced, spread evenly.
std::string with_edits(std::string text, int edits) {
  for (int e = 1; e <= edits; ++e) {
    size_t pos = text.find('\n', text.size() / (edits + 1) * e);
    if (pos == std::string::npos) break;
    text.insert(pos + 1, "edited line " + std::to_string(e) + "\n");
  }
  return text;
}

template <class F>
double seconds(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void run(const char* name, const std::string& a, const std::string& b) {
  size_t bytes = 0;
  const double diff_s = seconds([&] { bytes = tw::unified_diff(a, b, "OLD", "NEW").size(); });
  tw::LineDiffStats st;
  const double stats_s = seconds([&] { st = tw::line_diff_stats(a, b); });
  std::printf("%-24s unified_diff %6.2f s (%zu bytes)  line_diff_stats %6.2f s (+%llu -%llu)\n",
              name, diff_s, bytes, stats_s, static_cast<unsigned long long>(st.added),
              static_cast<unsigned long long>(st.removed));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 16;
  const size_t bytes = mib * 1024 * 1024;
  const std::string letters_a = random_letters(bytes, 1), letters_b = random_letters(bytes, 2);
  run("unrelated letters", letters_a, letters_b);
  const std::string words_a = random_words(bytes, 3), words_b = random_words(bytes, 4);
  run("unrelated words", words_a, words_b);
  run("few edits (letters)", letters_a, with_edits(letters_a, 5));
  run("few edits (words)", words_a, with_edits(words_a, 5));
  return 0;
}
