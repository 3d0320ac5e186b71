// The game's persistent singleton base; the same behaviour as the base library's, with its
// own slot per class.
#pragma once

#include "BaseLibs/DontDestroyMonoSingleon.h"

template <class T>
class DontDestroyMonoSingleon : public BaseLibs::DontDestroyMonoSingleon<T> {};
