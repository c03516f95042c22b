// Root of every job-model object: create a default object of the same
// class, copy another object's state, and write or read itself as XML.
#pragma once

#include <memory>
#include <pugixml.hpp>
#include <string>

namespace palvero {

class TCloneable {
 public:
  virtual ~TCloneable() = default;

  // A default object of the same dynamic class.
  virtual std::unique_ptr<TCloneable> Create() const = 0;
  // Deep copy of `source`, which has the same dynamic class.
  virtual void Assign(const TCloneable& source) {}
  // Appends this object's own element under `parent`.
  virtual void SaveToXml(pugi::xml_node parent) const {}
  // Reads this object from its own element; `version` is the document's.
  virtual void LoadFromXml(pugi::xml_node element, const std::string& version) {}
};

// A new object of the same dynamic class with the same state; null for null.
template <class T>
std::unique_ptr<T> Clone(const T* object) {
  if (!object) return nullptr;
  std::unique_ptr<TCloneable> copy = object->Create();
  copy->Assign(*object);
  return std::unique_ptr<T>(static_cast<T*>(copy.release()));
}

template <class T>
std::unique_ptr<T> Clone(const std::unique_ptr<T>& object) {
  return Clone(object.get());
}

// Frees the object held in `field` and puts `replacement` in its place;
// a null replacement changes nothing.
template <class T, class U>
void ReplaceOwned(std::unique_ptr<T>& field, std::unique_ptr<U> replacement) {
  if (replacement) field = std::move(replacement);
}

// Frees an object when the scope ends, also on an error path.
template <class T>
using TCleaner = std::unique_ptr<T>;

// Checked downcast for Assign: the source must have the caller's class.
template <class T>
const T& SameClass(const TCloneable& source) {
  return dynamic_cast<const T&>(source);
}

}  // namespace palvero
