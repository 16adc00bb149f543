#include "common/name_index.h"

#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/ordered_map.h"
#include "viewer/name_map.h"

namespace tavrin {
namespace {

// Random names from a small alphabet, so that repeats, shared prefixes and the empty
// name all occur.
std::string random_name(std::mt19937& rng) {
  std::uniform_int_distribution<int> length(0, 6);
  std::uniform_int_distribution<int> letter(0, 3);
  std::string name;
  for (int n = length(rng); n > 0; --n) name += static_cast<char>('a' + letter(rng));
  return name;
}

// Each table under test against std::unordered_map for the values and a list of first
// appearances for the order, over random insertions and look-ups of every size class.
TEST(NameIndexTest, AgreesWithUnorderedMapAndInsertionOrder) {
  for (const unsigned seed : {1u, 2u, 3u, 4u}) {
    for (const std::size_t reserved : {std::size_t{0}, std::size_t{100}}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", reserved " << reserved);
      std::mt19937 rng(seed);
      std::vector<std::string> names;  // keeps every name alive for the view-keyed tables
      names.reserve(4000);
      std::unordered_map<std::string, int> expected;
      std::vector<std::string> order;
      OrderedMap<std::string, int> ordered;
      OrderedMap<std::string_view, int> ordered_views;
      NameMap<int> name_map;
      NameIds ids;
      ordered.reserve(reserved);
      name_map.reserve(reserved);
      ids.reserve(reserved);
      for (int step = 0; step < 4000; ++step) {
        names.push_back(random_name(rng));
        const std::string& name = names.back();
        if (!expected.contains(name))
          order.push_back(name);
        expected[name] = step;
        ordered.insert_or_assign(name, step);
        ordered_views.insert_or_assign(name, step);
        name_map.insert_or_assign(name, step);
        ids.intern(name);
        const std::string probe = random_name(rng);
        const auto it = expected.find(probe);
        const int* got = ordered.find(probe);
        ASSERT_EQ(got != nullptr, it != expected.end()) << probe;
        ASSERT_EQ(ordered_views.contains(probe), it != expected.end()) << probe;
        ASSERT_EQ(name_map.contains(probe), it != expected.end()) << probe;
        ASSERT_EQ(ids.find(probe) != NameIds::NOT_FOUND, it != expected.end()) << probe;
        if (got != nullptr) {
          EXPECT_EQ(*got, it->second);
          EXPECT_EQ(*ordered_views.find(probe), it->second);
          EXPECT_EQ(name_map.at(probe), it->second);
          EXPECT_EQ(ids.name(ids.find(probe)), probe);
        }
      }
      ASSERT_EQ(ordered.size(), order.size());
      ASSERT_EQ(ordered_views.size(), order.size());
      ASSERT_EQ(name_map.size(), order.size());
      ASSERT_EQ(ids.size(), order.size());
      std::size_t i = 0;
      for (const auto& [name, value] : name_map) {
        EXPECT_EQ(name, order[i]);
        EXPECT_EQ(value, expected.at(order[i]));
        EXPECT_EQ(ordered.entry(i).first, order[i]);
        EXPECT_EQ(ordered_views.entry(i).second, value);
        EXPECT_EQ(ids.name(static_cast<std::uint32_t>(i)), order[i]);
        EXPECT_EQ(ordered.position(order[i]), i);
        ++i;
      }
    }
  }
}

// The bare index: positions come back as stored, and a name already present reports its
// first position instead of taking the new one.
// Names are hashed by length class (short ones from two words of their bytes): names of
// every length that differ in any one byte are told apart, and each is found again.
TEST(NameIndexTest, NamesOfEveryLengthDifferingInAnyOneByteAreToldApart) {
  std::vector<std::string> names;
  for (std::size_t length = 0; length <= 24; ++length) {
    const std::string base(length, 'n');
    names.push_back(base);
    for (std::size_t at = 0; at < length; ++at) {
      for (const char c : {'0', 'o', '\0', '\xff'}) {
        std::string name = base;
        name[at] = c;
        names.push_back(name);
      }
    }
  }
  NameIds ids;
  for (std::size_t i = 0; i < names.size(); ++i)
    ASSERT_EQ(ids.intern(names[i]), i)
        << "name " << i << " of length " << names[i].size();
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(ids.find(names[i]), i);
  EXPECT_EQ(ids.find(std::string(25, 'n')), NameIds::NOT_FOUND);
}

TEST(NameIndexTest, FindOrInsertKeepsFirstPosition) {
  const std::vector<std::string> keys = {"a", "b", "a", "", "c", "b"};
  NameIndex index;
  const auto key_at = [&](std::uint32_t i) { return std::string_view(keys[i]); };
  std::vector<std::uint32_t> got;
  for (std::uint32_t i = 0; i < keys.size(); ++i) {
    got.push_back(index.find_or_insert(keys[i], i, key_at));
  }
  const std::uint32_t no = NameIndex::NOT_FOUND;
  EXPECT_EQ(got, (std::vector<std::uint32_t>{no, no, 0, no, no, 1}));
  EXPECT_EQ(index.size(), 4u);
  EXPECT_EQ(index.find("", key_at), 3u);
  EXPECT_EQ(index.find("d", key_at), no);
  index.clear();
  EXPECT_EQ(index.find("a", key_at), no);
}

// Interning a list at once gives the ids of interning each name in turn: repeats,
// the empty name, growth of the table part way (no reservation) and lists both shorter
// and longer than the look-ahead.
TEST(NameIndexTest, InternAllAgreesWithInternOneByOne) {
  std::mt19937 rng(7);
  for (const std::size_t count :
       {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{300}}) {
    for (const std::size_t reserved : {std::size_t{0}, std::size_t{1000}}) {
      std::vector<std::string> storage;
      for (std::size_t i = 0; i < count; ++i) storage.push_back(random_name(rng));
      const std::vector<std::string_view> names(storage.begin(), storage.end());
      NameIds one_by_one;
      NameIds at_once;
      one_by_one.reserve(reserved);
      at_once.reserve(reserved);
      std::vector<std::uint32_t> expected;
      for (std::string_view n : names) expected.push_back(one_by_one.intern(n));
      // Two halves, so that the second call starts from a filled table.
      std::vector<std::uint32_t> got(names.size());
      const std::size_t half = names.size() / 2;
      at_once.intern_all(std::span(names).first(half), got.data());
      at_once.intern_all(std::span(names).subspan(half), got.data() + half);
      EXPECT_EQ(got, expected) << "count " << count << " reserved " << reserved;
      ASSERT_EQ(at_once.size(), one_by_one.size());
      for (std::uint32_t id = 0; id < at_once.size(); ++id)
        EXPECT_EQ(at_once.name(id), one_by_one.name(id));
      // Handing the names over keeps their order and leaves an empty table.
      const LargeVector<std::string_view> taken = at_once.take_names();
      ASSERT_EQ(taken.size(), one_by_one.size());
      for (std::uint32_t id = 0; id < taken.size(); ++id)
        EXPECT_EQ(taken[id], one_by_one.name(id));
      EXPECT_EQ(at_once.size(), 0u);
      if (!names.empty()) {
        EXPECT_EQ(at_once.find(names[0]), NameIds::NOT_FOUND);
      }
    }
  }
}

// Numbering a stream through blocks gives the ids of interning each name in turn,
// across block boundaries and with a last block cut short.
TEST(NameIndexTest, NumberingAStreamAgreesWithInternOneByOne) {
  std::mt19937 rng(11);
  std::vector<std::string> storage;
  for (int i = 0; i < 10000; ++i) storage.push_back(random_name(rng));
  NameIds one_by_one;
  std::vector<std::uint32_t> expected;
  for (const std::string& n : storage) expected.push_back(one_by_one.intern(n));
  NameIds ids;
  std::vector<std::uint32_t> got;
  NameNumbering numbering(ids, got);
  for (const std::string& n : storage) numbering.add(n);
  numbering.flush();
  EXPECT_EQ(got, expected);
  EXPECT_EQ(ids.size(), one_by_one.size());
  numbering.flush();  // nothing pending: changes nothing
  EXPECT_EQ(got.size(), expected.size());
}

}  // namespace
}  // namespace tavrin
