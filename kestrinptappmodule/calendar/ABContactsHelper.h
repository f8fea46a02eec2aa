// The phone address-book helper as the application object holds it.
#pragma once

#include "kestrinptappmodule/calendar/OrvaAddressBookHelper.h"
