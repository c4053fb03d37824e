// The short text of the cosmos that the assistant receives when the user includes it in a question.
import { translate } from '../foundations/i18n';
import type { Discovery } from './discoveries';
import type { CosmosModel } from './model';

export const SUMMARY_MAX_CHARS = 4000;
const SUMMARY_SYSTEMS = 12;
const SUMMARY_HEAVY_BODIES = 6;
const SUMMARY_DISCOVERIES = 4;

export function buildCosmosSummary(model: CosmosModel, discoveries: readonly Discovery[]): string {
  const lines = [translate('cosmo.summary.header'), translate('cosmo.summary.systems', { count: model.systems.length })];
  const perSystem = new Map<number, number>();
  for (const body of model.bodies) perSystem.set(body.system, (perSystem.get(body.system) ?? 0) + 1);
  model.systems.slice(0, SUMMARY_SYSTEMS).forEach((system, i) => {
    lines.push(translate('cosmo.summary.systemLine', { title: system.title, count: perSystem.get(i) ?? 0 }));
  });
  if (model.bodies.length > 0) {
    lines.push(translate('cosmo.summary.heavyBodies'));
    const heavy = model.bodies
      .map((body, index) => ({ body, index }))
      .sort((x, y) => y.body.degreeTotal - x.body.degreeTotal || x.index - y.index)
      .slice(0, SUMMARY_HEAVY_BODIES);
    for (const { body } of heavy) {
      lines.push(
        translate('cosmo.summary.bodyLine', {
          title: body.title,
          degree: body.degreeTotal,
          children: body.childCount,
          hub: body.isHub ? translate('cosmo.summary.hubTag') : '',
        }),
      );
    }
  }
  if (discoveries.length > 0) {
    const titles = new Map<string, string>();
    for (const body of model.bodies) if (!titles.has(body.nodeId)) titles.set(body.nodeId, body.title);
    lines.push(translate('cosmo.summary.discoveries'));
    for (const d of discoveries.slice(0, SUMMARY_DISCOVERIES)) {
      lines.push(
        translate('cosmo.summary.discoveryLine', {
          score: d.meanScore.toFixed(2),
          members: d.memberNodeIds.map((id) => titles.get(id) ?? '?').join(', '),
        }),
      );
    }
  }
  const text = lines.join('\n');
  return text.length > SUMMARY_MAX_CHARS ? text.slice(0, SUMMARY_MAX_CHARS - 3) + '…' : text;
}
