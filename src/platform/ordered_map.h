// A map that keeps keys in insertion order, for records whose members have
// a fixed order (method lines, hierarchy maps). Lookups are linear while the
// map is small and go through a hash index once it grows.
//
// Erasing one key from a large map only marks its entry; the entries are
// closed up on the next walk (begin, entries, erase_if, comparison), so a run
// of single erases costs one pass, not one each. That walk writes: a map
// just erased from must not be walked by two threads at once.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vantel {

template <typename Value>
class OrderedMap {
public:
    using Entry = std::pair<std::string, Value>;

    OrderedMap() = default;
    // Takes entries whose keys are known to be unique, in their order,
    // without looking any key up.
    static OrderedMap adopt(std::vector<Entry> entries) {
        OrderedMap map;
        map.entries_ = std::move(entries);
        if (map.entries_.size() > kLinearLimit) {
            map.index_.reserve(map.entries_.size());
            for (std::size_t k = 0; k < map.entries_.size(); ++k) map.index_.emplace(map.entries_[k].first, k);
        }
        return map;
    }

    const Value* find(std::string_view key) const {
        const auto i = index_of(key);
        return i == npos ? nullptr : &entries_[i].second;
    }
    Value* find(std::string_view key) {
        const auto i = index_of(key);
        return i == npos ? nullptr : &entries_[i].second;
    }
    bool contains(std::string_view key) const { return index_of(key) != npos; }

    // Sets the value; a new key goes last, an existing one keeps its place.
    Value& set(std::string key, Value value) {
        const auto i = index_of(key);
        if (i != npos) {
            entries_[i].second = std::move(value);
            return entries_[i].second;
        }
        entries_.emplace_back(std::move(key), std::move(value));
        if (!dead_.empty()) dead_.push_back(0);
        if (!index_.empty() || entries_.size() > kLinearLimit) reindex_last();
        return entries_.back().second;
    }

    void erase(std::string_view key) {
        if (index_.empty()) {
            const auto i = index_of(key);
            if (i == npos) return;
            mark_dead(i);
            compact();  // lookups of a small map are linear: nothing dead may stay
            return;
        }
        const auto it = index_.find(key);
        if (it == index_.end()) return;
        const std::size_t i = it->second;
        index_.erase(it);
        mark_dead(i);
    }

    // A number that orders the keys present as the map does; npos when absent.
    std::size_t order_of(std::string_view key) const { return index_of(key); }

    // Removes every entry the predicate (key, value) selects, in one pass.
    template <typename Predicate>
    void erase_if(Predicate drop) {
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if ((dead_.empty() || !dead_[i]) && drop(entries_[i].first, entries_[i].second)) mark_dead(i);
        compact();
    }

    void clear() {
        entries_.clear();
        index_.clear();
        dead_.clear();
        dead_count_ = 0;
    }
    void reserve(std::size_t n) {
        entries_.reserve(n);
        if (n > kLinearLimit) index_.reserve(n);
    }

    std::size_t size() const { return entries_.size() - dead_count_; }
    bool empty() const { return size() == 0; }
    auto begin() const { return (compact(), entries_.begin()); }
    auto end() const { return (compact(), entries_.end()); }
    auto begin() { return (compact(), entries_.begin()); }
    auto end() { return (compact(), entries_.end()); }
    const std::vector<Entry>& entries() const { return (compact(), entries_); }

    friend bool operator==(const OrderedMap& a, const OrderedMap& b) { return a.entries() == b.entries(); }

private:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    static constexpr std::size_t kLinearLimit = 12;

    std::size_t index_of(std::string_view key) const {
        if (!index_.empty()) {
            auto it = index_.find(key);
            return it == index_.end() ? npos : it->second;
        }
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].first == key) return i;
        return npos;
    }
public:
    // Closes up the entries erased one by one, patching the hash index. Done
    // by any walk; done ahead by the owner before other threads walk the map.
    // The hash index is patched in place, without hashing a key again; keys
    // still in it whose entries went (erase_if) leave it here.
    void compact() const {
        if (dead_count_ == 0) return;
        std::vector<std::size_t> moved_to(entries_.size(), npos);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (dead_[i]) continue;
            if (kept != i) entries_[kept] = std::move(entries_[i]);
            moved_to[i] = kept++;
        }
        entries_.resize(kept);
        dead_.clear();
        dead_count_ = 0;
        if (kept <= kLinearLimit) {
            index_.clear();
            return;
        }
        for (auto it = index_.begin(); it != index_.end();) {
            const std::size_t to = moved_to[it->second];
            if (to == npos) {
                it = index_.erase(it);
            } else {
                it->second = to;
                ++it;
            }
        }
    }

private:
    // Marks an entry erased and frees its memory; compact() closes it up.
    void mark_dead(std::size_t i) {
        if (dead_.empty()) dead_.assign(entries_.size(), 0);
        if (dead_[i]) return;
        dead_[i] = 1;
        ++dead_count_;
        entries_[i] = Entry{};
    }
    void reindex_last() {
        if (index_.empty())
            for (std::size_t k = 0; k < entries_.size(); ++k) index_.emplace(entries_[k].first, k);
        else
            index_.emplace(entries_.back().first, entries_.size() - 1);
    }

    // Looked up by string_view, so a lookup builds no string.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    // Mutable for compact(): closing up erased entries changes no content.
    mutable std::vector<Entry> entries_;
    mutable std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> index_;
    mutable std::vector<char> dead_;  // per entry, while any is erased and not yet closed up
    mutable std::size_t dead_count_ = 0;
};

}  // namespace vantel
