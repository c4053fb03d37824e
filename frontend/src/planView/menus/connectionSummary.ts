// The two header lines of the connection menu: which nodes it joins and which question it answers.
import type { ConnectionRecord, NodeRecord } from '@common/records';
import type { translate } from '../../foundations/i18n';
import { qualifierInfo } from '../../map/qualifiers';
import { shortTitle } from './shortTitle';

export interface ConnectionSummary {
  source: string;
  target: string;
  /** "link" followed by the qualifier's label in lower case, or by "no question". */
  kind: string;
}

export function connectionSummary(
  connection: Pick<ConnectionRecord, 'sourceId' | 'targetId' | 'qualifier'>,
  nodes: Readonly<Record<string, NodeRecord>>,
  t: typeof translate,
): ConnectionSummary {
  const name = (id: string) => (nodes[id] ? shortTitle(nodes[id].title) : '?');
  const info = qualifierInfo(connection.qualifier);
  return {
    source: name(connection.sourceId),
    target: name(connection.targetId),
    kind: `${t('plan.link')} ${info ? info.chip.toLowerCase() : t('plan.linkNoQuestion')}`,
  };
}
