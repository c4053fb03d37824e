// A deleted map's waiting plan is forgotten wherever the deletion happens, also from the maps list before
// any editor (and the assistant with it) has been loaded.
import { onMapDeleted } from '../map/mapStore';
import { removeSavedTurn } from './session/savedTurnSlot';

onMapDeleted((mapId) => removeSavedTurn(mapId));
