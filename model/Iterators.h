// The model's lists and their iterators. TEnhObjectList owns its elements,
// TEnhList only refers to them. Iterators read the count on every call, so
// elements appended during an iteration are visited.
#pragma once

#include <cstddef>
#include <memory>
#include <pugixml.hpp>
#include <vector>

#include "model/Cloneable.h"

namespace palvero {

// Ordered list of references; owns nothing.
template <class T>
class TEnhList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  T* At(int index) const { return items_[static_cast<size_t>(index)]; }
  void Add(T* item) { items_.push_back(item); }
  void Clear() { items_.clear(); }
  void Delete(int index) { items_.erase(items_.begin() + index); }
  int IndexOf(const T* item) const {
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i] == item) return static_cast<int>(i);
    return -1;
  }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<T*> items_;
};

// Ordered list that owns its elements: removing or clearing frees them.
template <class T>
class TEnhObjectList {
 public:
  TEnhObjectList() = default;
  TEnhObjectList(TEnhObjectList&&) noexcept = default;
  TEnhObjectList& operator=(TEnhObjectList&&) noexcept = default;

  int Count() const { return static_cast<int>(items_.size()); }
  bool Empty() const { return items_.empty(); }
  T* At(int index) const { return items_[static_cast<size_t>(index)].get(); }
  T* Add(std::unique_ptr<T> item) {
    items_.push_back(std::move(item));
    return items_.back().get();
  }
  T* Insert(int index, std::unique_ptr<T> item) {
    return items_.insert(items_.begin() + index, std::move(item))->get();
  }
  void Delete(int index) { items_.erase(items_.begin() + index); }
  // Removes the element from the list without freeing it.
  std::unique_ptr<T> Extract(int index) {
    std::unique_ptr<T> item = std::move(items_[static_cast<size_t>(index)]);
    items_.erase(items_.begin() + index);
    return item;
  }
  void Clear() { items_.clear(); }
  int IndexOf(const T* item) const {
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i].get() == item) return static_cast<int>(i);
    return -1;
  }
  void Move(int from, int to) {
    std::unique_ptr<T> item = std::move(items_[static_cast<size_t>(from)]);
    items_.erase(items_.begin() + from);
    items_.insert(items_.begin() + to, std::move(item));
  }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  std::vector<std::unique_ptr<T>>& Items() { return items_; }
  const std::vector<std::unique_ptr<T>>& Items() const { return items_; }

 private:
  std::vector<std::unique_ptr<T>> items_;
};

// Forward iterator over either list kind: starts before the first element.
template <class List>
class TListIterator {
 public:
  explicit TListIterator(const List& list) : list_(list) {}
  bool HasNext() const { return position_ + 1 < list_.Count(); }
  auto Next() -> decltype(std::declval<const List&>().At(0)) {
    if (!HasNext()) return nullptr;
    return list_.At(++position_);
  }
  auto Current() const -> decltype(std::declval<const List&>().At(0)) {
    if (position_ < 0 || position_ >= list_.Count()) return nullptr;
    return list_.At(position_);
  }

 private:
  const List& list_;
  int position_ = -1;
};

// Backward iterator over an owning list: starts after the last element.
template <class T>
class TReverseListIterator {
 public:
  explicit TReverseListIterator(const TEnhObjectList<T>& list) : list_(list), position_(list.Count()) {}
  bool HasNext() const { return position_ > 0; }
  T* Next() {
    if (!HasNext()) return nullptr;
    return list_.At(--position_);
  }
  T* Current() const {
    if (position_ < 0 || position_ >= list_.Count()) return nullptr;
    return list_.At(position_);
  }

 private:
  const TEnhObjectList<T>& list_;
  int position_;
};

// Empties `destination` and fills it with clones of `source`'s elements.
template <class T>
void CloneList(TEnhObjectList<T>& destination, const TEnhObjectList<T>& source) {
  destination.Clear();
  for (const auto& item : source) destination.Add(Clone(item.get()));
}

// Writes every element under `parent`, in list order.
template <class T>
void SaveListToXml(pugi::xml_node parent, const TEnhObjectList<T>& list) {
  for (const auto& item : list) item->SaveToXml(parent);
}

}  // namespace palvero
