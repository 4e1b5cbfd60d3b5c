// The compiled parts of the C++ library that its headers call and that the
// DOS build has no library for: the steps of the red-black tree under
// std::map, the stream library's start-up object, and shared_ptr's tag
// check without RTTI.
#include <ios>
#include <map>
#include <memory>

extern "C" {
// One thread only: shared_ptr counts need no atomic operations.
char __libc_single_threaded = 1;
}

namespace std {

ios_base::Init::Init() {}
ios_base::Init::~Init() {}

bool _Sp_make_shared_tag::_S_eq(const type_info& ti) noexcept {
  return &ti == &_S_ti();
}

namespace {

using Node = _Rb_tree_node_base;

Node* leftmost_below(Node* x) {
  while (x->_M_left) x = x->_M_left;
  return x;
}

Node* rightmost_below(Node* x) {
  while (x->_M_right) x = x->_M_right;
  return x;
}

void rotate_left(Node* x, Node*& root) {
  Node* y = x->_M_right;
  x->_M_right = y->_M_left;
  if (y->_M_left) y->_M_left->_M_parent = x;
  y->_M_parent = x->_M_parent;
  if (x == root)
    root = y;
  else if (x == x->_M_parent->_M_left)
    x->_M_parent->_M_left = y;
  else
    x->_M_parent->_M_right = y;
  y->_M_left = x;
  x->_M_parent = y;
}

void rotate_right(Node* x, Node*& root) {
  Node* y = x->_M_left;
  x->_M_left = y->_M_right;
  if (y->_M_right) y->_M_right->_M_parent = x;
  y->_M_parent = x->_M_parent;
  if (x == root)
    root = y;
  else if (x == x->_M_parent->_M_right)
    x->_M_parent->_M_right = y;
  else
    x->_M_parent->_M_left = y;
  y->_M_right = x;
  x->_M_parent = y;
}

}  // namespace

// The header node holds the root as its parent, the smallest node as its
// left and the largest as its right; it is red, the root black.
Node* _Rb_tree_increment(Node* x) throw() {
  if (x->_M_right) return leftmost_below(x->_M_right);
  Node* y = x->_M_parent;
  while (x == y->_M_right) {
    x = y;
    y = y->_M_parent;
  }
  return x->_M_right != y ? y : x;  // past the largest node: the header
}

const Node* _Rb_tree_increment(const Node* x) throw() {
  return _Rb_tree_increment(const_cast<Node*>(x));
}

Node* _Rb_tree_decrement(Node* x) throw() {
  if (x->_M_color == _S_red && x->_M_parent->_M_parent == x)
    return x->_M_right;  // from the header: the largest node
  if (x->_M_left) return rightmost_below(x->_M_left);
  Node* y = x->_M_parent;
  while (x == y->_M_left) {
    x = y;
    y = y->_M_parent;
  }
  return y;
}

const Node* _Rb_tree_decrement(const Node* x) throw() {
  return _Rb_tree_decrement(const_cast<Node*>(x));
}

void _Rb_tree_insert_and_rebalance(const bool insert_left, Node* x, Node* p,
                                   Node& header) throw() {
  Node*& root = header._M_parent;
  x->_M_parent = p;
  x->_M_left = x->_M_right = nullptr;
  x->_M_color = _S_red;
  if (insert_left) {
    p->_M_left = x;
    if (p == &header) {
      header._M_parent = x;
      header._M_right = x;
    } else if (p == header._M_left) {
      header._M_left = x;
    }
  } else {
    p->_M_right = x;
    if (p == header._M_right) header._M_right = x;
  }
  while (x != root && x->_M_parent->_M_color == _S_red) {
    Node* grand = x->_M_parent->_M_parent;
    if (x->_M_parent == grand->_M_left) {
      Node* uncle = grand->_M_right;
      if (uncle && uncle->_M_color == _S_red) {
        x->_M_parent->_M_color = _S_black;
        uncle->_M_color = _S_black;
        grand->_M_color = _S_red;
        x = grand;
        continue;
      }
      if (x == x->_M_parent->_M_right) {
        x = x->_M_parent;
        rotate_left(x, root);
      }
      x->_M_parent->_M_color = _S_black;
      grand->_M_color = _S_red;
      rotate_right(grand, root);
    } else {
      Node* uncle = grand->_M_left;
      if (uncle && uncle->_M_color == _S_red) {
        x->_M_parent->_M_color = _S_black;
        uncle->_M_color = _S_black;
        grand->_M_color = _S_red;
        x = grand;
        continue;
      }
      if (x == x->_M_parent->_M_left) {
        x = x->_M_parent;
        rotate_right(x, root);
      }
      x->_M_parent->_M_color = _S_black;
      grand->_M_color = _S_red;
      rotate_left(grand, root);
    }
  }
  root->_M_color = _S_black;
}

}  // namespace std
