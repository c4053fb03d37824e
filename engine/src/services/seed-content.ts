// The example maps offered on the first run, in Italian and English. They are real small investigations
// that show what a map can hold: several levels, Markdown content, notes, entity types, connections with
// question and relation qualifiers, and a detached node.

import type { MapTree } from './tree-layout';

const beesIt: MapTree = {
  title: 'Perché le api stanno scomparendo?',
  layoutMode: 'spatial',
  root: {
    title: 'Perché le api stanno scomparendo?',
    markdown:
      "Un'indagine di esempio. Ogni ramo raccoglie una possibile causa del calo delle colonie di api; " +
      'le connessioni tra rami dicono **chi**, **cosa** o **come** e se una prova **sostiene** o **confuta** un’altra.\n\n' +
      'Seleziona un nodo per leggerne il contenuto, aggiungi fonti dal pannello Ricerca e chiedi all’assistente di proporre nuovi passi.',
    notes: ['Mappa di esempio: modificala o eliminala liberamente'],
    children: [
      {
        key: 'pesticides',
        title: 'Pesticidi neonicotinoidi',
        type: 'topic',
        entityType: 'concetto',
        markdown:
          'Insetticidi sistemici: la pianta li assorbe e li porta anche in polline e nettare.\n\n' +
          'Domanda guida: quali dosi raggiungono davvero le api in campo aperto?',
        children: [
          {
            key: 'foraging',
            title: 'Effetti su orientamento e raccolta',
            markdown:
              'Diversi studi riportano che dosi sub-letali riducono la capacità delle bottinatrici di tornare all’alveare.',
            notes: ['Distinguere studi di laboratorio e di campo'],
          },
          {
            key: 'eu-ban',
            title: 'Restrizioni UE all’uso in campo aperto (2018)',
            entityType: 'evento',
            markdown: 'L’Unione europea ha vietato l’uso all’aperto di tre neonicotinoidi dopo una valutazione dei rischi per le api.',
          },
        ],
      },
      {
        key: 'parasites',
        title: 'Parassiti e malattie',
        type: 'topic',
        children: [
          {
            key: 'varroa',
            title: 'Acaro Varroa destructor',
            entityType: 'organismo',
            markdown: 'Parassita delle api mellifere diffuso in quasi tutto il mondo; indebolisce le larve e le api adulte.',
            notes: ['Trattamenti invernali: verificare i dati regionali'],
          },
          {
            key: 'dwv',
            title: 'Virus delle ali deformate',
            entityType: 'organismo',
            markdown: 'Virus trasmesso dalla Varroa: le api infette nascono con ali inutilizzabili.',
          },
        ],
      },
      {
        key: 'habitat',
        title: 'Perdita di habitat',
        type: 'topic',
        children: [
          {
            key: 'monoculture',
            title: 'Monocolture e meno fioriture',
            markdown: 'Grandi estensioni di una sola coltura offrono cibo per poche settimane l’anno.',
          },
        ],
      },
      {
        key: 'climate',
        title: 'Clima',
        type: 'topic',
        children: [
          {
            key: 'bloom',
            title: 'Fioriture fuori tempo',
            markdown: 'Se le piante fioriscono prima che le colonie siano pronte, il nettare va perso.',
          },
        ],
      },
      {
        key: 'monitoring',
        title: 'Chi misura il fenomeno?',
        type: 'topic',
        children: [
          {
            key: 'surveys',
            title: 'Sondaggi annuali degli apicoltori',
            entityType: 'organizzazione',
            markdown: 'Le associazioni di apicoltori raccolgono ogni anno le perdite invernali delle colonie.',
            notes: ['Cercare la serie storica nazionale'],
          },
          {
            key: 'reviews',
            title: 'Rassegne scientifiche: cause multiple',
            markdown: 'Le rassegne concordano: nessuna causa unica, ma fattori che si sommano e si rafforzano a vicenda.',
          },
        ],
      },
      {
        key: 'discarded',
        title: 'Ipotesi da verificare',
        type: 'topic',
        collapsed: false,
        children: [
          {
            key: 'phones',
            title: 'Le onde dei telefoni cellulari',
            markdown: 'Spiegazione molto diffusa online; finora senza prove solide.',
          },
        ],
      },
    ],
  },
  detached: [
    {
      key: 'wild-bees',
      title: 'Domanda aperta: le api selvatiche soffrono allo stesso modo?',
      markdown:
        'Nodo staccato: non appartiene ancora a un ramo. Trascinalo su un nodo per agganciarlo, oppure lascialo come promemoria.',
      notes: ['Bombi e api solitarie non hanno apicoltori che contano le perdite'],
    },
  ],
  links: [
    { from: 'varroa', to: 'dwv', qualifier: 'causes' },
    { from: 'surveys', to: 'parasites', qualifier: 'who' },
    { from: 'eu-ban', to: 'foraging', qualifier: 'supports' },
    { from: 'reviews', to: 'phones', qualifier: 'refutes' },
    { from: 'monoculture', to: 'pesticides', qualifier: 'relates' },
    { from: 'bloom', to: 'climate', qualifier: 'how' },
    { from: 'wild-bees', to: 'habitat', qualifier: 'need', label: 'servono dati' },
  ],
};

const beesEn: MapTree = {
  title: 'Why are bees disappearing?',
  layoutMode: 'spatial',
  root: {
    title: 'Why are bees disappearing?',
    markdown:
      'An example investigation. Each branch gathers one possible cause of the decline of bee colonies; ' +
      'connections between branches say **who**, **what** or **how**, and whether one piece of evidence **supports** or **refutes** another.\n\n' +
      'Select a node to read its content, add sources from the Research panel and ask the assistant to propose next steps.',
    notes: ['Example map: change it or delete it as you like'],
    children: [
      {
        key: 'pesticides',
        title: 'Neonicotinoid pesticides',
        type: 'topic',
        entityType: 'concept',
        markdown:
          'Systemic insecticides: the plant takes them up and carries them into pollen and nectar too.\n\n' +
          'Guiding question: which doses actually reach bees in open fields?',
        children: [
          {
            key: 'foraging',
            title: 'Effects on navigation and foraging',
            markdown: 'Several studies report that sub-lethal doses make foragers less able to find their way back to the hive.',
            notes: ['Tell laboratory studies from field studies'],
          },
          {
            key: 'eu-ban',
            title: 'EU restrictions on outdoor use (2018)',
            entityType: 'event',
            markdown: 'The European Union banned the outdoor use of three neonicotinoids after a risk assessment for bees.',
          },
        ],
      },
      {
        key: 'parasites',
        title: 'Parasites and disease',
        type: 'topic',
        children: [
          {
            key: 'varroa',
            title: 'Varroa destructor mite',
            entityType: 'organism',
            markdown: 'A parasite of honey bees found almost worldwide; it weakens both larvae and adult bees.',
            notes: ['Winter treatments: check regional data'],
          },
          {
            key: 'dwv',
            title: 'Deformed wing virus',
            entityType: 'organism',
            markdown: 'A virus spread by Varroa: infected bees emerge with useless wings.',
          },
        ],
      },
      {
        key: 'habitat',
        title: 'Habitat loss',
        type: 'topic',
        children: [
          {
            key: 'monoculture',
            title: 'Monocultures and fewer flowers',
            markdown: 'Large fields of a single crop offer food for only a few weeks a year.',
          },
        ],
      },
      {
        key: 'climate',
        title: 'Climate',
        type: 'topic',
        children: [
          {
            key: 'bloom',
            title: 'Flowers blooming out of step',
            markdown: 'When plants flower before colonies are ready, the nectar is lost to them.',
          },
        ],
      },
      {
        key: 'monitoring',
        title: 'Who measures the decline?',
        type: 'topic',
        children: [
          {
            key: 'surveys',
            title: "Beekeepers' yearly loss surveys",
            entityType: 'organisation',
            markdown: "Beekeepers' associations collect the winter losses of colonies every year.",
            notes: ['Look for the national time series'],
          },
          {
            key: 'reviews',
            title: 'Scientific reviews: several causes',
            markdown: 'Reviews agree: no single cause, but factors that add up and reinforce each other.',
          },
        ],
      },
      {
        key: 'discarded',
        title: 'Claims to check',
        type: 'topic',
        children: [
          {
            key: 'phones',
            title: 'Mobile phone signals',
            markdown: 'A widespread explanation online; so far without solid evidence.',
          },
        ],
      },
    ],
  },
  detached: [
    {
      key: 'wild-bees',
      title: 'Open question: are wild bees affected the same way?',
      markdown: 'A detached node: it belongs to no branch yet. Drag it onto a node to attach it, or keep it as a reminder.',
      notes: ['Bumblebees and solitary bees have no beekeepers counting their losses'],
    },
  ],
  links: [
    { from: 'varroa', to: 'dwv', qualifier: 'causes' },
    { from: 'surveys', to: 'parasites', qualifier: 'who' },
    { from: 'eu-ban', to: 'foraging', qualifier: 'supports' },
    { from: 'reviews', to: 'phones', qualifier: 'refutes' },
    { from: 'monoculture', to: 'pesticides', qualifier: 'relates' },
    { from: 'bloom', to: 'climate', qualifier: 'how' },
    { from: 'wild-bees', to: 'habitat', qualifier: 'need', label: 'data needed' },
  ],
};

const guideIt: MapTree = {
  title: 'Guida rapida: come costruire un’indagine',
  layoutMode: 'structured',
  root: {
    structureClass: 'logic.right',
    title: 'Guida rapida: come costruire un’indagine',
    markdown: 'Questa mappa è disposta in modo **strutturato**: le posizioni seguono l’albero. Ogni ramo spiega una parte dell’app.',
    children: [
      {
        key: 'map',
        title: 'La mappa',
        type: 'topic',
        children: [
          { key: 'tab', title: 'Tab aggiunge un nodo figlio al nodo selezionato' },
          { key: 'drag', title: 'Trascina i nodi; nelle mappe spaziali la posizione resta dove la lasci' },
          { key: 'detach', title: 'Un nodo staccato vive da solo, fuori dall’albero' },
        ],
      },
      {
        key: 'links',
        title: 'Connessioni e qualificatori',
        type: 'topic',
        children: [
          {
            key: 'questions',
            title: 'Le sei domande: chi, cosa, dove, quando, come, bisogno',
            markdown: 'Un qualificatore dice che cosa una connessione aggiunge al nodo di partenza.',
          },
          { key: 'relations', title: 'Relazioni: collegato, sostiene, confuta, causa, parte di, da verificare' },
        ],
      },
      {
        key: 'writing',
        title: 'Scrittura',
        type: 'topic',
        children: [
          { key: 'markdown', title: 'Ogni nodo ha un contenuto in Markdown', markdown: 'Puoi usare **grassetto**, elenchi e citazioni:\n\n> come questa.' },
          { key: 'notes', title: 'Le note brevi diventano lune nella vista Cosmo', notes: ['Una nota', 'Un’altra nota'] },
          { key: 'document', title: 'La vista documento trasforma la mappa in un testo con note a piè di pagina' },
        ],
      },
      {
        key: 'research',
        title: 'Ricerca',
        type: 'topic',
        children: [
          { key: 'search', title: 'La ricerca web parte solo dopo la tua conferma' },
          { key: 'cite', title: 'Cita un passaggio di una fonte in un nodo' },
        ],
      },
      {
        key: 'assistant',
        title: 'Assistente',
        type: 'topic',
        children: [{ key: 'plan', title: 'Le proposte arrivano come un piano: lo applichi e lo annulli in un solo passo' }],
      },
      {
        key: 'more',
        title: 'Altro',
        type: 'topic',
        collapsed: true,
        children: [
          { key: 'cosmo', title: 'Cosmo: la mappa come sistemi di stelle, pianeti e lune' },
          { key: 'sync', title: 'Sincronizzazione cifrata con una passphrase su WebDAV o S3' },
          { key: 'xmind', title: 'Importa ed esporta file .xmind' },
        ],
      },
    ],
  },
  detached: [{ key: 'try', title: 'Prova: aggancia questo nodo a un ramo', markdown: 'Un nodo staccato non fa parte dell’albero.' }],
  links: [
    { from: 'cite', to: 'document', qualifier: 'supports' },
    { from: 'questions', to: 'map', qualifier: 'what' },
    { from: 'plan', to: 'research', qualifier: 'relates' },
  ],
};

const guideEn: MapTree = {
  title: 'Quick guide: building an investigation',
  layoutMode: 'structured',
  root: {
    structureClass: 'logic.right',
    title: 'Quick guide: building an investigation',
    markdown: 'This map uses the **structured** layout: positions follow the tree. Each branch explains one part of the app.',
    children: [
      {
        key: 'map',
        title: 'The map',
        type: 'topic',
        children: [
          { key: 'tab', title: 'Tab adds a child to the selected node' },
          { key: 'drag', title: 'Drag nodes; in spatial maps they stay where you drop them' },
          { key: 'detach', title: 'A detached node stands alone, outside the tree' },
        ],
      },
      {
        key: 'links',
        title: 'Connections and qualifiers',
        type: 'topic',
        children: [
          {
            key: 'questions',
            title: 'The six questions: who, what, where, when, how, need',
            markdown: 'A qualifier says what a connection adds to the node it starts from.',
          },
          { key: 'relations', title: 'Relations: relates, supports, refutes, causes, part of, unverified' },
        ],
      },
      {
        key: 'writing',
        title: 'Writing',
        type: 'topic',
        children: [
          { key: 'markdown', title: 'Every node has Markdown content', markdown: 'Use **bold**, lists and quotes:\n\n> like this one.' },
          { key: 'notes', title: 'Short notes become moons in the Cosmo view', notes: ['A note', 'Another note'] },
          { key: 'document', title: 'The document view turns the map into a text with footnotes' },
        ],
      },
      {
        key: 'research',
        title: 'Research',
        type: 'topic',
        children: [
          { key: 'search', title: 'Web search runs only after you confirm it' },
          { key: 'cite', title: 'Cite a passage of a source in a node' },
        ],
      },
      {
        key: 'assistant',
        title: 'Assistant',
        type: 'topic',
        children: [{ key: 'plan', title: 'Proposals arrive as a plan: apply it and undo it in one step' }],
      },
      {
        key: 'more',
        title: 'More',
        type: 'topic',
        collapsed: true,
        children: [
          { key: 'cosmo', title: 'Cosmo: the map as systems of stars, planets and moons' },
          { key: 'sync', title: 'Encrypted sync with a passphrase to WebDAV or S3' },
          { key: 'xmind', title: 'Import and export .xmind files' },
        ],
      },
    ],
  },
  detached: [{ key: 'try', title: 'Try it: attach this node to a branch', markdown: 'A detached node is not part of the tree.' }],
  links: [
    { from: 'cite', to: 'document', qualifier: 'supports' },
    { from: 'questions', to: 'map', qualifier: 'what' },
    { from: 'plan', to: 'research', qualifier: 'relates' },
  ],
};

export const EXAMPLE_MAPS: Record<'it' | 'en', MapTree[]> = {
  it: [beesIt, guideIt],
  en: [beesEn, guideEn],
};
