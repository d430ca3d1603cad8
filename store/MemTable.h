#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vizmo {

// A small in-memory table of typed rows: append, locate, named indexes and an
// auto-increment key. `Row` is a plain struct with an `int32_t pkey` member,
// which Append fills. The table itself is not thread-safe; its owner locks.
template <class Row>
class MemTable {
  public:
    // Sort key of a named index.
    using KeyFn = std::function<std::int64_t(const Row&)>;

    // Appends the row with the next key and returns that key.
    std::int32_t Append(Row row) {
        row.pkey = ++lastKey_;
        rows_.push_back(std::move(row));
        return rows_.back().pkey;
    }

    // Removes every row; the key counter carries on unless reset.
    void Empty() { rows_.clear(); }

    // The key handed out last: the next row gets this value + 1.
    void SetAutoIncrement(std::int32_t lastKey) { lastKey_ = lastKey; }
    std::int32_t AutoIncrement() const { return lastKey_; }

    std::size_t RecordCount() const { return rows_.size(); }
    bool IsEmpty() const { return rows_.empty(); }
    const std::vector<Row>& Rows() const { return rows_; }
    const Row& operator[](std::size_t i) const { return rows_[i]; }
    Row& operator[](std::size_t i) { return rows_[i]; }

    // Position of the first row that satisfies `match`.
    template <class Pred>
    std::optional<std::size_t> Locate(Pred&& match) const {
        const auto it = std::find_if(rows_.begin(), rows_.end(), std::forward<Pred>(match));
        if (it == rows_.end()) return std::nullopt;
        return static_cast<std::size_t>(it - rows_.begin());
    }

    // Defines (or redefines) a named index.
    void AddIndex(std::string name, KeyFn key) { indexes_[std::move(name)] = std::move(key); }
    // False when there was no index of that name.
    bool DeleteIndex(std::string_view name) {
        const auto it = indexes_.find(name);
        if (it == indexes_.end()) return false;
        indexes_.erase(it);
        return true;
    }
    bool HasIndex(std::string_view name) const { return indexes_.find(name) != indexes_.end(); }
    std::vector<std::string> IndexNames() const {
        std::vector<std::string> names;
        for (const auto& [name, key] : indexes_) names.push_back(name);
        return names;
    }

    // Row positions in the order of the named index (rows with equal keys in
    // insertion order); insertion order when there is no such index.
    std::vector<std::size_t> Ordered(std::string_view name) const {
        std::vector<std::size_t> order(rows_.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        const auto it = indexes_.find(name);
        if (it == indexes_.end()) return order;
        const KeyFn& key = it->second;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return key(rows_[a]) < key(rows_[b]);
        });
        return order;
    }

  private:
    std::vector<Row> rows_;
    std::int32_t lastKey_ = -1;
    std::map<std::string, KeyFn, std::less<>> indexes_;
};

}  // namespace vizmo
