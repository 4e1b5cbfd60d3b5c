// Values by name: the overlay's tables of the paths it holds. The names
// are a sorted vector, each value held on its own so that a reference to
// one stays good while others are added. A preview holds a few dozen names
// at the most, and a tree (std::map) makes MORV.EXE's code 850 bytes
// larger.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace morv {

template <class T>
class NameTable {
 public:
  // The value of name, or null where there is none.
  const T* find(const std::string& name) const {
    size_t i = place_of(name);
    return i < items_.size() && items_[i].name == name ? items_[i].value.get() : nullptr;
  }
  // The value of name, a new one where there was none.
  T& operator[](const std::string& name) {
    size_t i = place_of(name);
    if (i == items_.size() || items_[i].name != name)
      items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(i),
                    Item{name, std::make_unique<T>()});
    return *items_[i].value;
  }

 private:
  struct Item {
    std::string name;
    std::unique_ptr<T> value;
  };
  // Where name is, or would go.
  size_t place_of(const std::string& name) const {
    auto it = std::lower_bound(items_.begin(), items_.end(), name,
                               [](const Item& item, const std::string& n) { return item.name < n; });
    return static_cast<size_t>(it - items_.begin());
  }

  std::vector<Item> items_;
};

}  // namespace morv
