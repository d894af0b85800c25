// Starts the extracted installer and waits for it.
#pragma once

class AppLauncher {};
