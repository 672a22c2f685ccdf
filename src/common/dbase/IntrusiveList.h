// IntrusiveList: a doubly linked list threaded through a member of its items,
// so an item can sit in several lists at once (a span in its row and in its
// length bucket) and be unlinked in constant time. The list owns nothing.
#pragma once

#include <cassert>
#include <cstdint>

template <class T> struct ListLinks {
    T* prev = nullptr;
    T* next = nullptr;
};

template <class T, ListLinks<T> T::*Links> class IntrusiveList {
public:
    T* front() const { return first_; }
    T* back() const { return last_; }
    uint32_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    static T* next(const T* item) { return (item->*Links).next; }
    static T* prev(const T* item) { return (item->*Links).prev; }

    void pushBack(T* item) { insertBefore(nullptr, item); }
    void pushFront(T* item) { insertBefore(first_, item); }
    // Inserts item before position (at the end when position is null).
    void insertBefore(T* position, T* item)
    {
        ListLinks<T>& links = item->*Links;
        assert(links.prev == nullptr && links.next == nullptr && first_ != item);
        links.next = position;
        links.prev = position ? (position->*Links).prev : last_;
        if (links.prev)
            (links.prev->*Links).next = item;
        else
            first_ = item;
        if (position)
            (position->*Links).prev = item;
        else
            last_ = item;
        ++count_;
    }
    // Inserts item after position (at the front when position is null).
    void insertAfter(T* position, T* item) { insertBefore(position ? next(position) : first_, item); }
    void remove(T* item)
    {
        ListLinks<T>& links = item->*Links;
        assert(count_ > 0);
        if (links.prev)
            (links.prev->*Links).next = links.next;
        else
            first_ = links.next;
        if (links.next)
            (links.next->*Links).prev = links.prev;
        else
            last_ = links.prev;
        links.prev = links.next = nullptr;
        --count_;
    }

private:
    T* first_ = nullptr;
    T* last_ = nullptr;
    uint32_t count_ = 0;
};
