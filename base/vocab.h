// The system's vocabulary: predefined and object-atom cells, atom flags, message numbers.
#pragma once
#include "host/arena.h"

// Cells of the predefined-atom table, reached as predef(k). Each holds an atom
// interned from a message (or a character table, or a shared list).
inline constexpr u32 kPredefModeleRacine = 0;        // root model of the engine's objects
inline constexpr u32 kPredefModeleCategorie = 1;     // model of the message categories
inline constexpr u32 kPredefModeleIntegre = 2;       // model of the built-ins
inline constexpr u32 kPredefModeleConstruction = 3;  // model of the control constructs
inline constexpr u32 kPredefRacineScripts = 4;       // root model of script procedures
inline constexpr u32 kPredefSlotTetes = 5;           // procedure slot: its clause heads
inline constexpr u32 kPredefSlotCorps = 6;           // procedure slot: its clause bodies
inline constexpr u32 kPredefSlotScript = 9;          // the fourth slot a script model declares
inline constexpr u32 kPredefSlotNombres = 10;        // procedure slot: variable counts of its heads
inline constexpr u32 kPredefSlotTable = 11;          // category slot: its message table
inline constexpr u32 kPredefSlotNumero = 12;         // category slot: its number
inline constexpr u32 kPredefVariableNommee = 14;     // kind of a named clause variable
inline constexpr u32 kPredefVariableAnonyme = 15;    // kind of an anonymous clause variable
inline constexpr u32 kPredefLie = 16;                // construct: bind
inline constexpr u32 kPredefUnifie = 17;             // construct: unify
inline constexpr u32 kPredefSurErreur = 40;          // construct: on error
inline constexpr u32 kPredefOptJoker = 44;           // text option: wildcard
inline constexpr u32 kPredefOptSousChaine = 45;      // text option: substring
inline constexpr u32 kPredefOptPrefixe = 46;         // text option: prefix
inline constexpr u32 kPredefOptApproche = 47;        // text option: approximate
inline constexpr u32 kPredefOptSansCasse = 48;       // text option: ignore case
inline constexpr u32 kPredefOptSansAccent = 49;      // text option: ignore accents
inline constexpr u32 kPredefAffecte = 50;            // construct: assign
inline constexpr u32 kPredefOptEgal = 51;            // relation and operator: =
inline constexpr u32 kPredefOptDifferent = 52;       // relation and operator: <>
inline constexpr u32 kPredefOptPlusGrand = 53;       // relation and operator: >
inline constexpr u32 kPredefOptPlusPetit = 54;       // relation and operator: <
inline constexpr u32 kPredefOptPlusGrandEgal = 55;   // relation and operator: >=
inline constexpr u32 kPredefOptPlusPetitEgal = 56;   // relation and operator: <=
inline constexpr u32 kPredefPlus = 57;
inline constexpr u32 kPredefFois = 58;
inline constexpr u32 kPredefDivise = 59;
inline constexpr u32 kPredefMoins = 60;             // subtraction (arity 2), negation (arity 1)
inline constexpr u32 kPredefActive = 61;            // construct: activate
inline constexpr u32 kPredefModeUnGroupe = 62;      // some group wholly true
inline constexpr u32 kPredefModeChaqueGroupe = 63;  // every group has a true condition
inline constexpr u32 kPredefModeleFonction = 64;    // model of the evaluable functions
inline constexpr u32 kPredefAbandon = 65;           // decision of a walk: drop the element
inline constexpr u32 kPredefLog10 = 66;
inline constexpr u32 kPredefLog = 67;
inline constexpr u32 kPredefAbs = 68;
inline constexpr u32 kPredefRacine = 69;  // 69..76: sqrt, exp, cos, sin, tan, acos, asin, atan
inline constexpr u32 kPredefAtan = 76;
inline constexpr u32 kPredefTypeAtome = 78;          // engine type: atom
inline constexpr u32 kPredefTypeEntier = 79;         // engine type: integer
inline constexpr u32 kPredefTypeReel = 80;           // engine type: real
inline constexpr u32 kPredefTypeChaine = 84;         // engine type: string
inline constexpr u32 kPredefOptionLong = 89;         // model option: long instances
inline constexpr u32 kPredefSorteModele = 90;        // kind answer of an ordinary model
inline constexpr u32 kPredefActif = 92;              // the on atom (error switch, on/off switch)
inline constexpr u32 kPredefInactif = 93;            // the off atom
inline constexpr u32 kPredefEgal = 94;               // order answer: equal
inline constexpr u32 kPredefPlusGrand = 95;          // order answer: greater
inline constexpr u32 kPredefPlusPetit = 96;          // order answer: smaller
inline constexpr u32 kPredefCategories = 120;        // 120..132: the category objects
inline constexpr u32 kPredefMessagesFixes = 133;     // the fixed-record message file
inline constexpr u32 kPredefProcedureSysteme = 136;  // the system hook procedure
inline constexpr u32 kPredefOptionEstampille = 138;  // model option: modification stamps
// A pair value that says "look in the other object"; also the placeholder of
// a database cell not yet fetched.
inline constexpr u32 kPredefAutreObjet = 152;
inline constexpr u32 kPredefOperationsEnsembles = 153;  // 153..160: the set operations
inline constexpr u32 kPredefOrdreInverse = 162;         // sort criterion: reverse order
inline constexpr u32 kPredefReconstruction = 163;       // system hook operation: object rebuilt
inline constexpr u32 kPredefModeleMinuterie = 164;      // model of the timer objects
inline constexpr u32 kPredefIndefini = 196;
inline constexpr u32 kPredefPlusInfini = 197;
inline constexpr u32 kPredefMoinsInfini = 198;
inline constexpr u32 kPredefPair = 199;                // parity answer: even
inline constexpr u32 kPredefImpair = 200;              // parity answer: odd
inline constexpr u32 kPredefCopiePrivee = 201;          // record walk: over a private copy
inline constexpr u32 kPredefEnregistrementsVifs = 202;  // record walk: over the live records
inline constexpr u32 kPredefTablePliage = 209;          // character tables, 128 cells each
inline constexpr u32 kPredefTableMajuscules = 337;
inline constexpr u32 kPredefTableAccents = 465;
inline constexpr u32 kPredefChangeDefs = 593;  // change tracking: definitions
inline constexpr u32 kPredefChangeTables = 594;
inline constexpr u32 kPredefChangedFlags = 595;
inline constexpr u32 kPredefReserved = 596;
// The fixed-record message file: its open flag in the second word of the
// first cell, its handle, header word, offset and size from the next.
inline constexpr u32 kPredefEtatFichierFixe = 597;
inline constexpr u32 kPredefFichierFixe = 598;

// Cells of the file and system built-ins.
inline constexpr u32 kPredefRepondeur135 = 135;        // answer of the system-information key 268
inline constexpr u32 kPredefConversionDate = 138;      // date conversion of the format dispatcher
inline constexpr u32 kPredefConversionHeure = 140;     // time conversion of the format dispatcher
inline constexpr u32 kPredefMenusCoupes = 147;         // start mode: menus and bars switched off
inline constexpr u32 kPredefCopiesTemporaires = 148;   // start mode: copies to the temporary directory
inline constexpr u32 kPredefModeBatch = 149;           // start mode: batch
inline constexpr u32 kPredefModesDepart = 150;         // system-information key: start modes
inline constexpr u32 kPredefInfoSysteme = 143;         // system-information key: its own answer atom
inline constexpr u32 kPredefVersions = 144;            // system-information key: versions
inline constexpr u32 kPredefCleListe203 = 203;         // system-information key of a one-atom list
inline constexpr u32 kPredefReponse205 = 205;          // the atom of that list
inline constexpr u32 kPredefVolume = 207;              // system-information key: [this, drive]
inline constexpr u32 kPredefCopiesDepart = 208;        // system-information key: the copy flag

// Cells of the object-atom table, reached as obj_atom(k). One atom often
// serves several roles; the comments list them.
inline constexpr u32 kObjListeVide = 0;         // the shared empty list
inline constexpr u32 kObjCompteurs = 1;         // per-bank counters
inline constexpr u32 kObjDerive = 2;            // derived model's [base model, method slot]
inline constexpr u32 kObjMembres = 3;           // per-bank members (link slot)
inline constexpr u32 kObjModeleRacine = 4;      // root model
inline constexpr u32 kObjSlots = 5;             // declared slots (link slot)
inline constexpr u32 kObjLiens = 6;             // link declarations (link slot)
inline constexpr u32 kObjEstampille = 7;        // stamp slot and method
inline constexpr u32 kObjModeleMethode = 8;     // method model; key of attachment lists
inline constexpr u32 kObjSelLire = 9;           // selector: read; marker operation: test
inline constexpr u32 kObjSelRequete = 10;       // selector: query (free path elements allowed)
inline constexpr u32 kObjSelCompte = 12;        // selector: count
inline constexpr u32 kObjSelEcrire = 13;        // selector: write; marker operation: one
inline constexpr u32 kObjSelTester = 14;        // selector: test
inline constexpr u32 kObjSelLierUnique = 16;    // selector: link, unique on both sides
inline constexpr u32 kObjSelDelier = 17;        // selector: unlink
inline constexpr u32 kObjSelLierSiAbsent = 18;  // selector: link unless linked
inline constexpr u32 kObjSelLier = 19;          // selector: link
inline constexpr u32 kObjSelRetirer = 20;       // selector: remove; marker operation: all
inline constexpr u32 kObjSelInstaller = 22;     // selector: install (creation demons, attachments)
inline constexpr u32 kObjSelLireSimple = 23;    // selector: plain read
inline constexpr u32 kObjSelFixer = 24;         // selector: set
inline constexpr u32 kObjSelObtenir = 25;       // selector: get
inline constexpr u32 kObjModeleBase = 40;
inline constexpr u32 kObjMarqueurMethode = 58;  // fourth Value of every method record
inline constexpr u32 kObjImplValeurs = 59;      // stored values and n-ary relations
inline constexpr u32 kObjImplLiens = 60;        // links with inverse slots
inline constexpr u32 kObjImplInerte = 61;       // inert
inline constexpr u32 kObjImplProcedure = 62;    // procedure-backed; also its call selector
inline constexpr u32 kObjImplDelegation = 63;   // delegation; key of a model's override list
inline constexpr u32 kObjOptionSimple = 64;     // plain-model option; the demon slot
inline constexpr u32 kObjOptionDemon = 65;      // model-with-demon option
inline constexpr u32 kObjDetache = 66;          // detached option and its slot
inline constexpr u32 kObjDemonLecture = 103;    // demon selector: read
inline constexpr u32 kObjDemonRetrait = 104;    // demon selector: remove
inline constexpr u32 kObjDemonEcriture = 105;   // demon selector: write
inline constexpr u32 kObjVidageBanque = 112;    // demon operation: bank emptied
inline constexpr u32 kObjSansEstampille = 113;  // answer without a stamp; answer of built-in 2071
inline constexpr u32 kObjMarqueOui = 163;       // marker value: set
inline constexpr u32 kObjMarqueNon = 164;       // marker value: clear
inline constexpr u32 kObjBanqueModifiee = 176;  // answer of built-in 308: a bank has changes
inline constexpr u32 kObjOui = 258;             // the "true" atom
inline constexpr u32 kObjNon = 259;             // the "false" atom; a handler answer that fails
inline constexpr u32 kObjModeleRappel = 272;    // callback-object model
inline constexpr u32 kObjModeleSysteme = 273;   // root of the system's models
inline constexpr u32 kObjModeleFichiers = 274;  // model of the object-atom dictionary and files
inline constexpr u32 kObjIndexBanque = 294;     // a model's bank indexes, by bank
inline constexpr u32 kObjConteneur = 275;       // numbered-record container model
inline constexpr u32 kObjListeEnregistrements = 276;
inline constexpr u32 kObjSlotDico = 277;             // slot of the dictionary model
inline constexpr u32 kObjEvenementFin = 301;         // system event: quit request
inline constexpr u32 kObjEvenementInactivite = 302;  // system event: inactivity time-out
inline constexpr u32 kObjTestNombre = 303;           // type test: is the value a number
inline constexpr u32 kObjCrochetMessage = 320;       // system hook operation: "#c" placeholder
inline constexpr u32 kObjIndexTrie = 290;            // bank-index mode: sorted build
inline constexpr u32 kObjIndexNonTrie = 291;         // bank-index mode: unsorted build
inline constexpr u32 kObjIndexSiChange = 292;        // bank-index mode: sorted when new or changed
inline constexpr u32 kObjIndexRetire = 293;          // bank-index mode: removal
inline constexpr u32 kObjSansLien = 311;             // a link slot's value without links
inline constexpr u32 kObjListeTables = 343;          // list of the dictionary's tables
// Atoms of the file, system and process built-ins.
inline constexpr u32 kObjModeCopie = 201;            // copy mode: copy
inline constexpr u32 kObjModeDeplace = 202;          // copy mode: move
inline constexpr u32 kObjModePartie = 203;           // copy mode: a byte range
inline constexpr u32 kObjCleTicks = 222;             // system-information key: milliseconds
inline constexpr u32 kObjVisible = 262;              // process visibility: shown
inline constexpr u32 kObjCache = 263;                // process visibility: hidden
inline constexpr u32 kObjModeAjoute = 264;           // copy mode: append
inline constexpr u32 kObjCleReponse = 268;           // system-information keys 268..270
inline constexpr u32 kObjCleVersion = 269;
inline constexpr u32 kObjCle270 = 270;
inline constexpr u32 kObjCle221 = 221;
inline constexpr u32 kObjCleLangue = 283;            // system-information key: language
inline constexpr u32 kObjLangue1 = 284;              // language atoms 1 and 2
inline constexpr u32 kObjLangue2 = 285;
inline constexpr u32 kObjMemoire = 316;              // process option and system key: memory
inline constexpr u32 kObjThreads = 317;              // process option: thread count
inline constexpr u32 kObjModules = 318;              // process option: modules
inline constexpr u32 kObjTousProcessus = 319;        // process option: all processes
inline constexpr u32 kObjSonSynchrone = 322;         // sound mode: synchronous
inline constexpr u32 kObjCleCouleurs = 328;          // system-information key: colours
inline constexpr u32 kObjCouleursPropres = 329;
inline constexpr u32 kObjCouleursSysteme = 330;

// Bits of an atom's flag word. On objects:
inline constexpr u32 kFlagModele = 0x02;
inline constexpr u32 kFlagInstance = 0x04;
inline constexpr u32 kFlagSlot = 0x08;
inline constexpr u32 kFlagLien = 0x10;            // link slot, always with 0x08 and 0x01
inline constexpr u32 kFlagMethode = 0x20;         // method slot
inline constexpr u32 kFlagImplementation = 0x40;  // native method implementation
inline constexpr u32 kFlagTable = 0x80;           // database-backed class
inline constexpr u32 kFlagNonLu = 0x100;          // instance not yet read
inline constexpr u32 kFlagDemon = 0x200;          // model with a demon
inline constexpr u32 kFlagDerive = 0x400;         // derived model
inline constexpr u32 kFlagModifie = 0x4000;       // instance modified since saved
inline constexpr u32 kFlagEstampille = 0x8000;    // model keeping stamps
inline constexpr u32 kFlagOdbc = 0x10000;         // ODBC-mapped rows
inline constexpr u32 kFlagAccesNatif = 0x20000;   // native slot accessor
inline constexpr u32 kFlagLong = 0x40000;         // long-instance model
inline constexpr u32 kFlagIndexBanque = 0x80000;  // model with bank indexes
inline constexpr u32 kFlagCacheLong = 0x100000;   // long-instance record cache
inline constexpr u32 kFlagDetache = 0x200000;     // detached model
// The flags AND kMasqueSorte give the object's kind (0 a plain atom).
inline constexpr u32 kMasqueSorte = 0xFE;
// A value of the kind field, not a single bit: a link slot (slot 0x08, link
// 0x10 and 0x01 together). Set whole on the link slots and the method model.
inline constexpr u32 kSorteSlotLien = 0x19;
// On an atom with compiled code: its code was written to the file being saved.
inline constexpr u32 kAtomFlagCodeWritten = 0x1000;
// Interpreter bits. On a procedure or a script: its clauses are loaded.
inline constexpr u32 kFlagCharge = 0x100;
inline constexpr u32 kFlagDescripteur = 0x400;     // has a descriptor
inline constexpr u32 kFlagNatif = 0x800;           // native built-in
inline constexpr u32 kFlagConstruction = 0x2000;   // control construct
inline constexpr u32 kFlagEffaceErreur = 0x10000;  // clear the shared last-error record first
inline constexpr u32 kFlagResultat = 0x20000;      // handler receives the caller's result Value
// On a script module: fixed, never unloaded.
inline constexpr u32 kFlagModuleFixe = 0x800;

// The engine's message categories (a message is a (category, number) pair).
enum MessageCategory : u32 {
  qel_cat_textes = 0,        // texts of the numbers from 1500 on
  qel_cat_base_donnees = 3,  // database
  qel_cat_sortes = 4,        // value kind names
  qel_cat_interpreteur = 5,  // interpreter
  qel_cat_canaux = 6,        // channel and file errors
  qel_cat_vocabulaire = 7,   // vocabulary below 1500
  qel_cat_information = 10,  // information
  qel_cat_chargeur = 12      // loader and reader errors
};

// Numbers of the messages the code reports or interns, by category of the
// message catalogue (a number names a message only within its category).
// Category 5, the interpreter:
inline constexpr i32 kMsgNombreArguments = 2;   // wrong argument count
inline constexpr i32 kMsgNonChargee = 3;        // procedure could not be loaded
inline constexpr i32 kMsgAriteUne = 4;          // "#1 takes #2 argument(s)"
inline constexpr i32 kMsgAriteDeux = 5;         // "#1 takes #2 or #3 arguments"
inline constexpr i32 kMsgAriteTrois = 6;        // "#1 takes #2, #3 or #4 arguments"
inline constexpr i32 kMsgAriteAuMoinsUne = 7;   // "#1 takes at least one argument"
inline constexpr i32 kMsgVariableLibre = 23;    // unbound variable in an expression
inline constexpr i32 kMsgFoncteurUnaire = 24;   // unknown unary function
inline constexpr i32 kMsgFoncteurBinaire = 25;  // unknown binary operator
inline constexpr i32 kMsgArite = 26;            // wrong arity in an expression
inline constexpr i32 kMsgPasNombre = 27;        // not a number
inline constexpr i32 kMsgFinApplication = 31;   // end of the application
inline constexpr i32 kMsgTropArguments = 34;    // too many arguments
inline constexpr i32 kMsgDeuxLibres = 54;       // both arguments are free
inline constexpr i32 kMsgVariableLiee = 55;     // loop variable already bound
inline constexpr i32 kMsgIndiceLie = 56;        // loop index already bound
inline constexpr i32 kMsgAriteQuatre = 89;      // "#1 takes #2, #3, #4 or #5 arguments"
// Category 6, channels and files:
inline constexpr i32 kMsgErreurSysteme = 215;   // system error #1
inline constexpr i32 kMsgDerniereErreur = 218;  // last error #1: #2
// Category 10, information:
inline constexpr i32 kMsgChargement = 262;  // loading script #1
// Category 12, loader and reader:
inline constexpr i32 kMsgEchec = 1;   // script load failed
inline constexpr i32 kMsgAbsent = 2;  // file #1 not found
// "#1 is not a message category"; also reported for a model of another kind
// where a script model is expected.
inline constexpr i32 kMsgAutreSorte = 3;
inline constexpr i32 kMsgErreur1 = 6;            // reader error: "line #1: #2"
inline constexpr i32 kMsgErreur2 = 7;            // reader error: "line #1: #2 (#3)"
inline constexpr i32 kMsgEchecChargement = 37;   // message file load failed
inline constexpr i32 kMsgFichierCharge = 46;     // loading a message file
inline constexpr i32 kMsgOrdre = 48;             // message file line: number out of order
inline constexpr i32 kMsgLangue = 49;            // message file line: unknown language
inline constexpr i32 kMsgNumero = 50;            // message file line: bad number
inline constexpr i32 kMsgCrochetAttendu = 52;    // message file line: "[" expected
inline constexpr i32 kMsgOuverture = 60;         // opening the start image
inline constexpr i32 kMsgAbsente = 62;           // the start image cannot be opened
inline constexpr i32 kMsgSansPrincipale = 63;    // not a start image
inline constexpr i32 kMsgNonCharge = 64;         // module listing: clauses not loaded
inline constexpr i32 kMsgCharge = 65;            // module listing: clauses loaded
inline constexpr i32 kMsgFixe = 66;              // module listing: fixed, or loading off
inline constexpr i32 kMsgTeteInvalide = 84;      // bad clause head
inline constexpr i32 kMsgPasProcedure = 85;      // not a procedure
inline constexpr i32 kMsgDejaDefinie = 86;       // procedure already defined in another script
inline constexpr i32 kMsgMauvaiseArite = 87;     // wrong arity for a procedure
inline constexpr i32 kMsgVariablesUniques = 88;  // variables seen once in a clause
inline constexpr i32 kMsgEnCours = 100;          // procedure is running
inline constexpr i32 kMsgLangueToutes = 110;     // message file line: "@" after a language
inline constexpr i32 kMsgCinquieme = 111;        // message file line: too many languages
inline constexpr i32 kMsgLangueDouble = 112;     // message file line: language given twice
// Atoms interned from messages: numbers below this one are in the vocabulary
// category, the others in the texts category.
inline constexpr i32 kMessageCategorySplit = 1500;
inline constexpr i32 kMessageAtomesMsdos = 1318;  // the nine atoms: messages 1318..1326
inline constexpr i32 kMsgLectureBrute = 1347;     // raw-read selector
inline constexpr i32 kMsgRemplir = 1348;          // fill selector
inline constexpr i32 kMessageCrochet = 1935;      // the message-hook procedure
inline constexpr i32 kMessageQueue1 = 2582;       // the two atoms of the object-atom record's tail
inline constexpr i32 kMessageQueue2 = 2583;

// Layouts that fix these numbers.
inline constexpr u32 kCellulesParTable = 128;  // a 256-entry table of 32-bit words
static_assert(kPredefTableMajuscules == kPredefTablePliage + kCellulesParTable);
static_assert(kPredefTableAccents == kPredefTableMajuscules + kCellulesParTable);
static_assert(kPredefAtan == kPredefRacine + 7);  // sqrt, exp, cos, sin, tan, acos, asin, atan
static_assert(kPredefFichierFixe == kPredefEtatFichierFixe + 1);
static_assert((kSorteSlotLien & (kFlagSlot | kFlagLien)) == (kFlagSlot | kFlagLien));
