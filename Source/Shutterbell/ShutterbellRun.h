// The camera trigger: finds the running camera application and triggers it.
#pragma once

// Exit code: 1 when a camera application was triggered, else 0.
int shutterbellMain();
