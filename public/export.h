// ZARVO_API marks what libzarvo exports: every class and function of the
// public package and of the service interface. Everything else in the library
// is hidden (it is built with hidden visibility by default), and so is all of
// the plug-in but its initialiser.
#pragma once

#define ZARVO_API __attribute__((visibility("default")))
