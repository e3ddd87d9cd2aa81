// The object model in one include: values, interfaces, the smart pointer, descriptions,
// objects, connection points and type libraries.
#pragma once

#include "platform/com/Activation.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Object.h"
#include "platform/com/SafeArray.h"
#include "platform/com/TypeLib.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"
