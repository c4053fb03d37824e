// A map as a user brings it from elsewhere: an XMind file of a real small investigation (four levels,
// uneven branches, notes on the first level), written as the other program writes it (a zip holding
// content.json and metadata.json), to be imported through the maps page.
import { makeZip } from '../../engine/test-support/zip-writer.mjs';

interface Topic {
  id: string;
  title: string;
  notes?: { plain: { content: string } };
  children?: { attached: Topic[] };
}

/** A topic from a title and its subtopics; ids follow the outline ("t", "t1", "t1.2", …). */
type Outline = [title: string, children?: Outline[]];

const OUTLINE: Outline = [
  'Perché il lago di Garda si sta abbassando?',
  [
    [
      'Meno acqua in arrivo',
      [
        ['Inverni con poca neve sulle Alpi', [['Neve al suolo sotto la media 2022-2023'], ['Fusione anticipata in primavera'], ['Ghiacciai dell’Adamello in ritiro']]],
        ['Piogge concentrate in pochi eventi', [['Suolo secco che non assorbe'], ['Piene brevi del Sarca']]],
        ['Evaporazione estiva più alta', [['Temperature dell’acqua oltre 27 °C'], ['Vento più frequente nel pomeriggio']]],
      ],
    ],
    [
      'Prelievi a valle',
      [
        ['Irrigazione della pianura', [['Consorzi del Mincio'], ['Mais e foraggi in agosto'], ['Turni di irrigazione notturni']]],
        ['Centrali idroelettriche', [['Regolazione della diga di Salionze']]],
        ['Acquedotti dei comuni rivieraschi'],
      ],
    ],
    [
      'Regole di gestione',
      [
        ['Livelli minimi fissati negli anni Sessanta', [['Zero idrometrico di Peschiera'], ['Deroghe chieste dalle regioni']]],
        ['Chi decide le aperture', [['Autorità di bacino'], ['Tavolo di crisi estivo']]],
      ],
    ],
    [
      'Effetti osservati',
      [
        ['Spiagge e porti in secca', [['Isola dei Conigli raggiungibile a piedi'], ['Traghetti con scali sospesi']]],
        ['Qualità dell’acqua', [['Fioriture di alghe'], ['Ossigeno sul fondo in calo']]],
        ['Turismo', [['Prenotazioni stabili nonostante la secca']]],
      ],
    ],
    ['Fonti da leggere', [['Serie storiche dei livelli'], ['Bollettini di siccità'], ['Articoli di stampa locale']]],
    ['Domande aperte', [['Il 2023 è un’eccezione o una tendenza?'], ['Quanto pesa ciascun prelievo?']]],
  ],
];

function topicOf([title, children]: Outline, id: string): Topic {
  const topic: Topic = { id, title };
  if (id.split('.').length === 2) topic.notes = { plain: { content: `Appunti su: ${title}` } };
  if (children) topic.children = { attached: children.map((c, i) => topicOf(c, `${id}.${i + 1}`)) };
  return topic;
}

/** Every topic's title, root first, in outline order. */
export function importedMapTitles(): string[] {
  const out: string[] = [];
  const walk = ([title, children]: Outline) => {
    out.push(title);
    for (const c of children ?? []) walk(c);
  };
  walk(OUTLINE);
  return out;
}

export const IMPORTED_MAP_TITLE = OUTLINE[0];

/** The map as an XMind file's bytes. */
export function importedMapXmind(): Buffer {
  const content = [{ id: 'sheet', class: 'sheet', title: 'Foglio 1', rootTopic: { ...topicOf(OUTLINE, 't'), class: 'topic' } }];
  return makeZip([
    { name: 'content.json', data: Buffer.from(JSON.stringify(content)) },
    { name: 'metadata.json', data: Buffer.from('{"creator":{"name":"Vana","version":"2.1"}}') },
  ]);
}
