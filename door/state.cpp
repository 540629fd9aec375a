/*
 * Defines the single shared DoorState, which holds its member defaults until start-up.
 */
#include "door/state.h"

DoorState Door;
