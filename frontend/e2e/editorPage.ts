// Steps on the map editor that the scenario files driving it share.
import { keepFlashes } from './flashes';
import { tid, type AppPage, type Target } from './targets';

/** The outliner row of a node. */
export const row = (id: string) => tid('outliner-node-' + id);

/** A fresh page of `target` with `map` opened from the maps list, once its root is listed; its flashes are logged from then on. */
export async function openEditor(target: Target, map: { id: string; root: string }, locale = 'en-US'): Promise<AppPage> {
  const app = await target.open({ locale });
  await app.click(tid('nav-maps'));
  await app.click(`${tid('map-card-' + map.id)} ${tid('open-map-btn')}`);
  await app.waitFor(row(map.root));
  await keepFlashes(app);
  return app;
}

/** Selects a node by its outliner row and waits until the row says so. */
export async function select(app: AppPage, id: string): Promise<void> {
  await app.click(row(id));
  await app.waitFor(`${row(id)}[aria-selected="true"]`);
}
