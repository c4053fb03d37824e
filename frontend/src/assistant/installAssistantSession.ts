// The assistant's live plan follows the open map from the page's first load.
import { followMapStore } from './session/sessionStore';

followMapStore();
