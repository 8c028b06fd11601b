# The layers of the core, lowest first, and what each may include. A folder is
# one layer; an include that runs upward (or sideways to a layer not listed)
# fails the build through the layer_check target, and each layer is its own
# static library that links only the layers below it.
set(TRAMLET_LAYERS common frames driver/platform driver files filter decode stats generator adapters capture)
set(TRAMLET_LAYER_USES_common "")
set(TRAMLET_LAYER_USES_frames common)
set(TRAMLET_LAYER_USES_driver/platform common)
set(TRAMLET_LAYER_USES_driver driver/platform common)
set(TRAMLET_LAYER_USES_files frames common)
set(TRAMLET_LAYER_USES_filter files driver driver/platform common)
set(TRAMLET_LAYER_USES_decode files frames common)
set(TRAMLET_LAYER_USES_stats decode files frames common)
set(TRAMLET_LAYER_USES_generator driver driver/platform frames common)
set(TRAMLET_LAYER_USES_adapters driver driver/platform common)
set(TRAMLET_LAYER_USES_capture stats decode filter files generator adapters driver driver/platform frames common)
