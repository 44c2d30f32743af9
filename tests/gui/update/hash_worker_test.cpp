/*
 * Checks that HashWorker yields the same SHA-256 as sha256_hex, both for data fed in many uneven
 * pieces and for no data at all. It also checks that a worker dropped with data still queued is
 * destroyed without hanging.
 */
#include "app/update/hash_worker.h"

#include <gtest/gtest.h>

#include <random>

namespace tw::gui::update {
namespace {

TEST(HashWorker, HashesPiecesInTheOrderGivenEvenWhenItFallsBehind) {
  // 24 MiB in uneven pieces: more than the worker may hold queued at once.
  std::string data(24 << 20, '\0');
  std::mt19937 random(7);
  for (char& c : data) c = static_cast<char>(random());
  HashWorker worker;
  size_t pos = 0;
  // Piece sizes follow n → 3n mod 700001 + 1 (1, 4, 13, 40, 121, …), capped by the bytes left.
  for (size_t n = 1; pos < data.size(); n = n * 3 % 700'001 + 1) {
    const size_t take = std::min(n, data.size() - pos);
    worker.update(std::string_view(data).substr(pos, take));
    pos += take;
  }
  EXPECT_EQ(worker.finish_hex(), sha256_hex(data));
}

TEST(HashWorker, OfNothingAndDroppedUnfinished) {
  // This is the standard SHA-256 of empty input.
  EXPECT_EQ(HashWorker().finish_hex(),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  HashWorker dropped;
  dropped.update(std::string(1 << 20, 'x'));
}

}  // namespace
}  // namespace tw::gui::update
