// Forced ahead of every source of the DOS build. The C++ library headers
// are used as they are, but there is no compiled C++ library to link: its
// templates are instantiated in our own objects instead of being declared
// extern.
#include <bits/c++config.h>
#undef _GLIBCXX_EXTERN_TEMPLATE
#define _GLIBCXX_EXTERN_TEMPLATE 0
