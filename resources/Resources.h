// Makes the images compiled into the static resource library reachable
// (":/icons/<id>.png"). Call once after the application object exists.
#pragma once

void InitImageResources();
