#!/bin/sh
# The package that the demo's update server offers: a harmless installer that only says so.
echo "  [installateur de demo] zentrik-edr 2.1.0 installe (demonstration: rien n'est modifie)"
exit 0
