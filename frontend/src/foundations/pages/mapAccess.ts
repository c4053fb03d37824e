// The map core's pieces the foundation pages use, gathered in one place.
export { useMapStore } from '../../map/mapStore';
export { loadMapsWithFirstRunSeed, xmindApi } from '../../map/clients';
