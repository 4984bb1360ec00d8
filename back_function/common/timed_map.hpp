#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tessaly::common {

// A map of bounded size whose entries expire a fixed time after they were last written.
// A write into a full map first drops the expired entries, then the least recently used one;
// reads count as use. Times are seconds on a clock the caller chooses, passed to every call,
// so tests can drive the clock. A lifetime of infinity gives a plain least-recently-used map.
template <class Key, class Value, class Hash = std::hash<Key>> class TimedMap {
public:
    TimedMap(std::size_t capacity, double lifetime)
        : capacity_(capacity == 0 ? 1 : capacity), lifetime_(lifetime) {
        nodes_.reserve(capacity_ < 4096 ? capacity_ : 4096);
        index_.reserve(capacity_ < 4096 ? capacity_ : 4096);
    }

    std::size_t capacity() const { return capacity_; }
    double lifetime() const { return lifetime_; }
    std::size_t size() const { return index_.size(); }

    // The live value for `key`, or nullptr. The value may be changed in place; that does not
    // count as a write, so its lifetime still runs from the last put.
    Value* find(const Key& key, double now) {
        auto it = index_.find(key);
        if (it == index_.end()) return nullptr;
        const std::uint32_t i = it->second;
        if (expired(nodes_[i], now)) {
            erase_at(it);
            return nullptr;
        }
        unlink(lru_, i, &Node::lru_prev, &Node::lru_next);
        push_back(lru_, i, &Node::lru_prev, &Node::lru_next);
        return &nodes_[i].value;
    }

    bool contains(const Key& key, double now) { return find(key, now) != nullptr; }

    // Stores `value` under `key`, restarting its lifetime.
    Value& put(const Key& key, Value value, double now) {
        auto it = index_.find(key);
        if (it != index_.end()) {
            const std::uint32_t i = it->second;
            Node& n = nodes_[i];
            n.value = std::move(value);
            n.written = now;
            unlink(lru_, i, &Node::lru_prev, &Node::lru_next);
            push_back(lru_, i, &Node::lru_prev, &Node::lru_next);
            unlink(age_, i, &Node::age_prev, &Node::age_next);
            push_back(age_, i, &Node::age_prev, &Node::age_next);
            return n.value;
        }
        if (index_.size() >= capacity_) {
            drop_expired(now);
            if (index_.size() >= capacity_) erase_at(index_.find(nodes_[lru_.head].key));
        }
        std::uint32_t i;
        if (!free_.empty()) {
            i = free_.back();
            free_.pop_back();
            nodes_[i].key = key;
            nodes_[i].value = std::move(value);
        } else {
            i = static_cast<std::uint32_t>(nodes_.size());
            nodes_.push_back(Node{key, std::move(value)});
        }
        nodes_[i].written = now;
        push_back(lru_, i, &Node::lru_prev, &Node::lru_next);
        push_back(age_, i, &Node::age_prev, &Node::age_next);
        index_.emplace(key, i);
        return nodes_[i].value;
    }

    // Removes `key` and hands back its live value, if any.
    bool take(const Key& key, double now, Value* out = nullptr) {
        auto it = index_.find(key);
        if (it == index_.end()) return false;
        const bool live = !expired(nodes_[it->second], now);
        if (live && out) *out = std::move(nodes_[it->second].value);
        erase_at(it);
        return live;
    }

    bool erase(const Key& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return false;
        erase_at(it);
        return true;
    }

    // Calls `change(value)` on every value, expired or not, in no particular order; a change in
    // place is no write, so lifetimes and use stay as they were.
    template <class Change> void change_each(Change change) {
        for (const auto& [key, at] : index_)
            change(nodes_[at].value);
    }

    void clear() {
        index_.clear();
        nodes_.clear();
        free_.clear();
        lru_ = {};
        age_ = {};
    }

private:
    static constexpr std::uint32_t npos = std::numeric_limits<std::uint32_t>::max();
    struct Node {
        Key key;
        Value value;
        double written = 0;
        std::uint32_t lru_prev = npos, lru_next = npos, age_prev = npos, age_next = npos;
    };
    struct List {
        std::uint32_t head = npos, tail = npos;
    };
    using Link = std::uint32_t Node::*;

    bool expired(const Node& n, double now) const { return now - n.written >= lifetime_; }

    void push_back(List& list, std::uint32_t i, Link prev, Link next) {
        nodes_[i].*prev = list.tail;
        nodes_[i].*next = npos;
        if (list.tail != npos) nodes_[list.tail].*next = i;
        list.tail = i;
        if (list.head == npos) list.head = i;
    }

    void unlink(List& list, std::uint32_t i, Link prev, Link next) {
        const std::uint32_t p = nodes_[i].*prev, n = nodes_[i].*next;
        if (p != npos)
            nodes_[p].*next = n;
        else
            list.head = n;
        if (n != npos)
            nodes_[n].*prev = p;
        else
            list.tail = p;
    }

    void erase_at(typename std::unordered_map<Key, std::uint32_t, Hash>::iterator it) {
        const std::uint32_t i = it->second;
        unlink(lru_, i, &Node::lru_prev, &Node::lru_next);
        unlink(age_, i, &Node::age_prev, &Node::age_next);
        index_.erase(it);
        nodes_[i].value = Value{};
        free_.push_back(i);
    }

    // Entries sit in write order on the age list, so the expired ones are at its head.
    void drop_expired(double now) {
        while (age_.head != npos && expired(nodes_[age_.head], now))
            erase_at(index_.find(nodes_[age_.head].key));
    }

    std::size_t capacity_;
    double lifetime_;
    std::vector<Node> nodes_;
    std::vector<std::uint32_t> free_;
    std::unordered_map<Key, std::uint32_t, Hash> index_;
    List lru_, age_;
};

// A least-recently-used map of fixed capacity: a write into a full map drops the entry used longest ago.
template <class Key, class Value, class Hash = std::hash<Key>> class LruMap {
public:
    explicit LruMap(std::size_t capacity) : map_(capacity, std::numeric_limits<double>::infinity()) {}
    std::size_t capacity() const { return map_.capacity(); }
    std::size_t size() const { return map_.size(); }
    Value* find(const Key& key) { return map_.find(key, 0); }
    Value& put(const Key& key, Value value) { return map_.put(key, std::move(value), 0); }
    bool erase(const Key& key) { return map_.erase(key); }
    template <class Change> void change_each(Change change) { map_.change_each(std::move(change)); }
    void clear() { map_.clear(); }

private:
    TimedMap<Key, Value, Hash> map_;
};

} // namespace tessaly::common
