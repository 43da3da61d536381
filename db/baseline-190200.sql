----------------------------------------------------------------------------------------------------
--- Basisdatenbank Release 19.2 Build 0 (19.02.0) für Integrationstests und Probeläufe
--- des Updatemoduls XemyDBU1902; nur für eine LEERE Datenbank, nicht für Kundendatenbanken.
--- Windows-1252, CR LF, GO trennt Batches; keine Blockkommentare.
----------------------------------------------------------------------------------------------------

SET NOCOUNT ON
GO

----------------------------------------------------------------------------------------------------
--- Plattform: Datenbankversion, Tabellenkatalog, Register, Gültigkeit von Vorlagen
----------------------------------------------------------------------------------------------------
CREATE TABLE [dbo].[tSysDBVersion](
	[dcKind] [nvarchar](10) NOT NULL,
	[dcVersion] [nvarchar](20) NOT NULL,
	[dlVersion] [int] NOT NULL,
	[ddtChanged] [datetime] NOT NULL CONSTRAINT [DF_tSysDBVersion_ddtChanged] DEFAULT (GETDATE()),
	CONSTRAINT [PK_tSysDBVersion] PRIMARY KEY CLUSTERED ([dcKind] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[tSysDBVersionHistory](
	[idSysDBVersionHistory] [int] IDENTITY(1,1) NOT NULL,
	[dlVersion] [int] NOT NULL,
	[dcVersion] [nvarchar](20) NOT NULL,
	[ddtRecorded] [datetime] NOT NULL CONSTRAINT [DF_tSysDBVersionHistory_ddtRecorded] DEFAULT (GETDATE()),
	[dcModule] [nvarchar](64) NULL,
	[dcModuleVersion] [nvarchar](32) NULL,
	[dcMachine] [nvarchar](128) NULL,
	CONSTRAINT [PK_tSysDBVersionHistory] PRIMARY KEY CLUSTERED ([idSysDBVersionHistory] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[tSysQuorTables](
	[IDSysQuorTables] [int] IDENTITY(1,1) NOT NULL,
	[dcTableName] [nvarchar](128) NOT NULL,
	[dcArea] [nvarchar](50) NULL,
	[dlFlags] [int] NOT NULL CONSTRAINT [DF_tSysQuorTables_dlFlags] DEFAULT ((0)),
	[dcDescription] [nvarchar](255) NULL,
	CONSTRAINT [PK_tSysQuorTables] PRIMARY KEY CLUSTERED ([IDSysQuorTables] ASC),
	CONSTRAINT [UQ_tSysQuorTables_dcTableName] UNIQUE NONCLUSTERED ([dcTableName] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[tSysQuorColumns](
	[IDSysQuorColumns] [int] IDENTITY(1,1) NOT NULL,
	[flTable] [int] NOT NULL,
	[dcColumnName] [nvarchar](128) NOT NULL,
	[dlDataType] [int] NULL,
	[dlDataSize] [int] NULL,
	[dcDescription] [nvarchar](255) NULL,
	[dlIDType] [int] NULL,
	[dbAnonymisieren] [smallint] NULL,
	CONSTRAINT [PK_tSysQuorColumns] PRIMARY KEY CLUSTERED ([IDSysQuorColumns] ASC),
	CONSTRAINT [FK_tSysQuorColumns_tSysQuorTables] FOREIGN KEY ([flTable]) REFERENCES [dbo].[tSysQuorTables] ([IDSysQuorTables]) ON DELETE CASCADE
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[tSysQuorIndexes](
	[IDSysQuorIndexes] [int] IDENTITY(1,1) NOT NULL,
	[flTable] [int] NOT NULL,
	[dcIndexName] [nvarchar](128) NOT NULL,
	[dcColumnName] [nvarchar](128) NOT NULL,
	[dlColumnOrder] [int] NOT NULL CONSTRAINT [DF_tSysQuorIndexes_dlColumnOrder] DEFAULT ((0)),
	[dlIndexOrder] [int] NOT NULL CONSTRAINT [DF_tSysQuorIndexes_dlIndexOrder] DEFAULT ((0)),
	[dlIndexType] [int] NOT NULL CONSTRAINT [DF_tSysQuorIndexes_dlIndexType] DEFAULT ((0)),
	[dcDescription] [nvarchar](255) NULL,
	CONSTRAINT [PK_tSysQuorIndexes] PRIMARY KEY CLUSTERED ([IDSysQuorIndexes] ASC),
	CONSTRAINT [FK_tSysQuorIndexes_tSysQuorTables] FOREIGN KEY ([flTable]) REFERENCES [dbo].[tSysQuorTables] ([IDSysQuorTables]) ON DELETE CASCADE
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[tRegisterTree](
	[idRegTree] [int] NOT NULL,
	[flRegister] [int] NOT NULL,
	[dlAktenbereich] [int] NOT NULL,
	[dcName] [nvarchar](255) NULL,
	CONSTRAINT [PK_tRegisterTree] PRIMARY KEY CLUSTERED ([idRegTree] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[tDokVGueltigkeit](
	[idDokVGueltigkeit] [int] NOT NULL,
	[flIDApp] [int] NOT NULL,
	[dlDokVKey] [int] NOT NULL,
	[dlYearValidFrom] [int] NOT NULL CONSTRAINT [DF_tDokVGueltigkeit_dlYearValidFrom] DEFAULT ((0)),
	[dlYearValidUntil] [int] NOT NULL CONSTRAINT [DF_tDokVGueltigkeit_dlYearValidUntil] DEFAULT ((0)),
	CONSTRAINT [PK_tDokVGueltigkeit] PRIMARY KEY CLUSTERED ([idDokVGueltigkeit] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[tLookup](
	[dcTable] [nvarchar](128) NOT NULL,
	[ID] [int] NOT NULL,
	CONSTRAINT [PK_tLookup] PRIMARY KEY CLUSTERED ([dcTable] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[Einstellungen](
	[Ein_Schluessel] [nvarchar](30) NOT NULL,
	[Ein_String] [nvarchar](2000) NULL,
	[Ein_Long] [int] NULL,
	[Ein_Double] [float] NULL,
	[Ein_Datum] [datetime] NULL,
	CONSTRAINT [PK_Einstellungen] PRIMARY KEY CLUSTERED ([Ein_Schluessel] ASC)
) ON [PRIMARY]
GO

----------------------------------------------------------------------------------------------------
--- Personen, Zeiträume, Adressen
----------------------------------------------------------------------------------------------------
CREATE TABLE [dbo].[Person_v4](
	[Ps_Id] [int] NOT NULL,
	[Ps_KurzName] [nvarchar](50) NULL,
	[Ps_GebDat] [datetime] NULL,
	[dcTIN] [nvarchar](20) NULL,
	[Ps_Typ] [int] NOT NULL CONSTRAINT [DF_Person_v4_Ps_Typ] DEFAULT ((0)),
	CONSTRAINT [PK_Person_v4] PRIMARY KEY CLUSTERED ([Ps_Id] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[Personalie](
	[Pl_Id] [int] NOT NULL,
	[Ps_Id] [int] NOT NULL,
	[Pl_Bezeichnung] [nvarchar](100) NULL,
	[Pl_Vorname] [nvarchar](100) NULL,
	[Pl_Name] [nvarchar](100) NULL,
	[Pl_Titel] [nvarchar](50) NULL,
	CONSTRAINT [PK_Personalie] PRIMARY KEY CLUSTERED ([Pl_Id] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[Zeitraum](
	[Zt_Id] [int] NOT NULL,
	[Ps_Id] [int] NOT NULL,
	[Zt_Jahr] [int] NOT NULL,
	CONSTRAINT [PK_Zeitraum] PRIMARY KEY CLUSTERED ([Zt_Id] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[Mandant_Zeit](
	[Zt_Id] [int] NOT NULL,
	[Ps_Id] [int] NOT NULL,
	[Pl_Id] [int] NOT NULL,
	CONSTRAINT [PK_Mandant_Zeit] PRIMARY KEY CLUSTERED ([Zt_Id] ASC, [Ps_Id] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[Lap_Zeit](
	[Zt_Id] [int] NOT NULL,
	[Ps_Id] [int] NOT NULL,
	[Pl_Id] [int] NOT NULL,
	CONSTRAINT [PK_Lap_Zeit] PRIMARY KEY CLUSTERED ([Zt_Id] ASC, [Ps_Id] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[Adresse](
	[Adr_Id] [int] NOT NULL,
	[Ps_Id] [int] NULL,
	[Adr_Strasse] [nvarchar](100) NULL,
	[Adr_PLZ] [nvarchar](10) NULL,
	[Adr_Ort] [nvarchar](100) NULL,
	CONSTRAINT [PK_Adresse] PRIMARY KEY CLUSTERED ([Adr_Id] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[Person_Kommunikation](
	[idPersonKommunikation] [int] NOT NULL,
	[Ps_Id] [int] NOT NULL,
	[dlArt] [int] NOT NULL CONSTRAINT [DF_Person_Kommunikation_dlArt] DEFAULT ((0)),
	[dcNummer] [nvarchar](255) NULL,
	CONSTRAINT [PK_Person_Kommunikation] PRIMARY KEY CLUSTERED ([idPersonKommunikation] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[Person_Wirtschaftsjahr](
	[WJ_Id] [int] NOT NULL,
	[Ps_Id] [int] NOT NULL,
	[WJ_Beginn] [datetime] NULL,
	[WJ_Ende] [datetime] NULL,
	CONSTRAINT [PK_Person_Wirtschaftsjahr] PRIMARY KEY CLUSTERED ([WJ_Id] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[tTempMandantenBrowser](
	[idPerson] [int] NOT NULL,
	[dlNr] [int] NULL,
	[dsKurzname] [nvarchar](50) NULL,
	[flPersonalieZeit] [int] NULL,
	[dbKanzlei] [smallint] NOT NULL CONSTRAINT [DF_tTempMandantenBrowser_dbKanzlei] DEFAULT ((0)),
	[flZustMitarb] [int] NULL,
	[ZustMitarbKurzname] [nvarchar](50) NULL,
	[flZustKanzlei] [int] NULL,
	CONSTRAINT [PK_tTempMandantenBrowser] PRIMARY KEY CLUSTERED ([idPerson] ASC)
) ON [PRIMARY]
GO

----------------------------------------------------------------------------------------------------
--- Applikationen, Dokumentvorlagen, Register, Dokumente
----------------------------------------------------------------------------------------------------
CREATE TABLE [dbo].[Applikationen](
	[App_Id] [int] NOT NULL,
	[App_Name] [nvarchar](255) NULL,
	[App_Class] [nvarchar](255) NULL,
	[App_SingleInst] [smallint] NOT NULL CONSTRAINT [DF_Applikationen_App_SingleInst] DEFAULT ((0)),
	[App_Server] [nvarchar](255) NULL,
	[App_WIClass] [nvarchar](255) NULL,
	[App_ModuleName] [nvarchar](255) NULL,
	[App_Type] [int] NULL,
	CONSTRAINT [PK_Applikationen] PRIMARY KEY CLUSTERED ([App_Id] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[Dokumentvorlagen](
	[DokV_Id] [int] NOT NULL,
	[Reg_Id] [int] NULL,
	[App_Id] [int] NOT NULL,
	[DokV_Original] [smallint] NULL,
	[DokV_Titel] [nvarchar](255) NULL,
	[DokV_Key] [int] NULL,
	[DokV_ResID] [int] NULL,
	[DokV_Einmalig] [smallint] NULL,
	[DokV_InArbeit] [smallint] NULL,
	[DokV_Aktenbereich] [int] NULL,
	[DokV_Druckbar] [smallint] NULL,
	[DokV_PropShowOnStart] [smallint] NULL,
	[DokV_DocProperties] [int] NULL,
	[DokV_DocPropTabCaptions] [nvarchar](255) NULL,
	[DokV_DocPrntOpt] [int] NULL,
	[DokV_DocPrntOptTabCs] [nvarchar](255) NULL,
	[DokV_Properties] [int] NULL,
	[DokV_PropTabCaptions] [nvarchar](255) NULL,
	[DokV_PropString] [ntext] NULL,
	[DokV_PrntOpt] [int] NULL,
	[DokV_PrntOptTabCs] [nvarchar](255) NULL,
	[DokV_PrntOptText] [nvarchar](255) NULL,
	[DokV_PrntOptGenText] [nvarchar](255) NULL,
	[DokV_Bilanzbericht] [smallint] NULL,
	[DokV_PrntCaps] [nvarchar](255) NULL,
	[DokV_PrntDlgInfo] [nvarchar](255) NULL,
	[dlDvAktenversion] [int] NULL,
	[dcDvDatenserver] [nvarchar](255) NULL,
	[diAEDokumentstufe] [int] NULL,
	[dlDvAuslagern] [int] NULL,
	[diCreateNodeOnImport] [smallint] NULL,
	[dlDokVListeFunctions] [int] NULL,
	[flChangedBy] [int] NULL,
	[ddChanged] [datetime] NULL,
	[diInheritPropsJahresakte] [int] NULL,
	[flZustKanzlei] [int] NULL,
	[dbNoCboZustKanzlei] [smallint] NULL,
	[flParentRegDauerakte] [int] NULL,
	[flParentRegJahresakte] [int] NULL,
	[dlNotifyOnAction] [int] NULL,
	[dbDeleted] [smallint] NULL CONSTRAINT [DF_Dokumentvorlagen_dbDeleted] DEFAULT ((0)),
	[diDokTyp] [int] NULL,
	[dbPosteingang] [smallint] NULL,
	[dbPostausgang] [smallint] NULL,
	[dcMatchcode] [nvarchar](255) NULL,
	[dbIntern] [smallint] NULL,
	[dlFeatures] [int] NULL,
	[dlAPIContainer] [int] NULL,
	[dbDefault] [smallint] NULL CONSTRAINT [DF_Dokumentvorlagen_dbDefault] DEFAULT ((0)),
	[dcGUID] [nvarchar](64) NULL,
	[ResxKeyImage] [nvarchar](255) NULL,
	[ResxKeyTitle] [nvarchar](255) NULL,
	[ResxNameImage] [nvarchar](255) NULL,
	[ResxNameTitle] [nvarchar](255) NULL,
	CONSTRAINT [PK_Dokumentvorlagen] PRIMARY KEY CLUSTERED ([DokV_Id] ASC)
) ON [PRIMARY] TEXTIMAGE_ON [PRIMARY]
GO

CREATE TABLE [dbo].[tDokVRegTreeDefault](
	[idDokVRegTreeDefault] [int] NOT NULL,
	[flIDApp] [int] NOT NULL,
	[dlDokVKey] [int] NOT NULL,
	[flParentRegDauerakte] [int] NULL,
	[flParentRegJahresakte] [int] NULL,
	CONSTRAINT [PK_tDokVRegTreeDefault] PRIMARY KEY CLUSTERED ([idDokVRegTreeDefault] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[tInstArt](
	[fiIA] [int] NOT NULL,
	[dcBezeichnung] [nvarchar](100) NULL,
	[dbIALizenz] [smallint] NOT NULL CONSTRAINT [DF_tInstArt_dbIALizenz] DEFAULT ((0)),
	CONSTRAINT [PK_tInstArt] PRIMARY KEY CLUSTERED ([fiIA] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[tIADokvorlagen](
	[fiIA] [int] NOT NULL,
	[fiDokV] [int] NOT NULL,
	[dbLicenceDefault] [smallint] NOT NULL CONSTRAINT [DF_tIADokvorlagen_dbLicenceDefault] DEFAULT ((0))
) ON [PRIMARY]
GO

CREATE NONCLUSTERED INDEX [IDX_TIADOKVORLAGEN_FIDOKV] ON [dbo].[tIADokvorlagen] ([fiDokV] ASC, [fiIA] ASC)
GO

CREATE TABLE [dbo].[tAktentypDV](
	[flAktentyp] [int] NOT NULL,
	[flDokV] [int] NOT NULL
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[Aktenstruktur](
	[AS_Id] [int] NOT NULL,
	[AS_Text] [nvarchar](255) NULL,
	CONSTRAINT [PK_Aktenstruktur] PRIMARY KEY CLUSTERED ([AS_Id] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[DokumentInfo](
	[DI_Id] [int] NOT NULL,
	[DokV_Id] [int] NOT NULL,
	[Zt_Id] [int] NULL,
	[AS_Id] [int] NULL,
	[DI_Titel] [nvarchar](255) NULL,
	[DI_DocInfo] [ntext] NULL,
	CONSTRAINT [PK_DokumentInfo] PRIMARY KEY CLUSTERED ([DI_Id] ASC)
) ON [PRIMARY] TEXTIMAGE_ON [PRIMARY]
GO

CREATE TABLE [dbo].[tWorkspaces](
	[idWorkspace] [int] NOT NULL,
	[App_Id] [int] NULL,
	[DI_Id] [int] NULL,
	[dmWorkspace] nvarchar(max) NULL,
	CONSTRAINT [PK_tWorkspaces] PRIMARY KEY CLUSTERED ([idWorkspace] ASC)
) ON [PRIMARY] TEXTIMAGE_ON [PRIMARY]
GO

CREATE TABLE [dbo].[TAX_Template](
	[ID] [int] NOT NULL,
	[dcName] [nvarchar](255) NULL,
	CONSTRAINT [PK_TAX_Template] PRIMARY KEY CLUSTERED ([ID] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[Xem_System_BescheidAblage](
	[idBescheidAblage] [int] NOT NULL,
	[dlJahr] [int] NOT NULL,
	[flMandant] [int] NOT NULL,
	[dlBescheidTyp] [int] NOT NULL,
	[flDokumentInfo] [int] NULL,
	CONSTRAINT [PK_Xem_System_BescheidAblage] PRIMARY KEY CLUSTERED ([idBescheidAblage] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[Xem_TAX_MODELDATA](
	[idModelData] [int] NOT NULL,
	[flDocId] [int] NOT NULL,
	[dmModel] nvarchar(max) NULL,
	CONSTRAINT [PK_Xem_TAX_MODELDATA] PRIMARY KEY CLUSTERED ([idModelData] ASC)
) ON [PRIMARY] TEXTIMAGE_ON [PRIMARY]
GO

CREATE TABLE [dbo].[BRFunktion](
	[Rf_ID] [int] NOT NULL,
	[Rf_Name] [nvarchar](255) NULL,
	[Rf_Neuanlage] [smallint] NULL,
	[Rf_Aenderung] [smallint] NULL,
	[Rf_Loeschen] [smallint] NULL,
	[Rf_MandEinschr] [smallint] NULL,
	[Rf_HlpContextID] [int] NULL,
	[Rf_Helpfile] [nvarchar](255) NULL,
	CONSTRAINT [PK_BRFunktion] PRIMARY KEY CLUSTERED ([Rf_ID] ASC)
) ON [PRIMARY]
GO

----------------------------------------------------------------------------------------------------
--- Erweitertes Mandatsverzeichnis (EMV)
----------------------------------------------------------------------------------------------------
CREATE TABLE [dbo].[tEMVMain](
	[idPerson] [int] NOT NULL,
	[dsKurzname] [nvarchar](50) NULL,
	CONSTRAINT [PK_tEMVMain] PRIMARY KEY CLUSTERED ([idPerson] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[tEMVTables](
	[idEMVTables] [int] NOT NULL,
	[dcName] [nvarchar](128) NULL,
	CONSTRAINT [PK_tEMVTables] PRIMARY KEY CLUSTERED ([idEMVTables] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[tEMVClientFields](
	[idClientFields] [int] IDENTITY(1,1) NOT NULL,
	[flEMVTable] [int] NOT NULL,
	[dlClientType] [int] NULL,
	[dlPageKey] [int] NULL,
	[dlFieldSortnr] [int] NULL,
	[dlFilter] [int] NULL,
	[dlListType] [int] NULL,
	[dbEMV] [smallint] NULL,
	[dbPflicht] [smallint] NULL,
	[dcFieldname] [nvarchar](255) NULL,
	[dcCaption] [nvarchar](255) NULL,
	[dcTmpTblField] [nvarchar](255) NULL,
	[dlSetupTyp] [int] NULL CONSTRAINT [DF_tEMVClientFields_dlSetupTyp] DEFAULT ((0)),
	CONSTRAINT [PK_tEMVClientFields] PRIMARY KEY CLUSTERED ([idClientFields] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[tEMVReweKonten](
	[flPerson] [int] NOT NULL,
	[ReweKt_Anzahl] [int] NULL,
	CONSTRAINT [PK_tEMVReweKonten] PRIMARY KEY CLUSTERED ([flPerson] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[tEMVReweBuchungen](
	[flPerson] [int] NOT NULL,
	[ReweBu_Anzahl] [int] NULL,
	CONSTRAINT [PK_tEMVReweBuchungen] PRIMARY KEY CLUSTERED ([flPerson] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[tEMVReWeWJ](
	[flPerson] [int] NOT NULL,
	[WJ_Nr] [int] NOT NULL,
	[WJ_Beginn] [datetime] NULL,
	[WJ_Ende] [datetime] NULL,
	CONSTRAINT [PK_tEMVReWeWJ] PRIMARY KEY CLUSTERED ([flPerson] ASC, [WJ_Nr] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[tEMVReWePJ](
	[flPerson] [int] NOT NULL,
	[WJ_Nr] [int] NOT NULL,
	[WJ_Beginn] [datetime] NULL,
	[WJ_Ende] [datetime] NULL,
	CONSTRAINT [PK_tEMVReWePJ] PRIMARY KEY CLUSTERED ([flPerson] ASC, [WJ_Nr] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[tEMVBank](
	[flPerson] [int] NOT NULL,
	[Bk_Name_1] [nvarchar](50) NULL,
	[Bk_Name_2] [nvarchar](50) NULL,
	[Bk_Name_3] [nvarchar](50) NULL,
	[Bk_Name_4] [nvarchar](50) NULL,
	[Bk_Name_5] [nvarchar](50) NULL,
	[Bk_IBAN_1] [nvarchar](34) NULL,
	[Bk_IBAN_2] [nvarchar](34) NULL,
	[Bk_IBAN_3] [nvarchar](34) NULL,
	[Bk_IBAN_4] [nvarchar](34) NULL,
	[Bk_IBAN_5] [nvarchar](34) NULL,
	CONSTRAINT [PK_tEMVBank] PRIMARY KEY CLUSTERED ([flPerson] ASC)
) ON [PRIMARY]
GO

----------------------------------------------------------------------------------------------------
--- Rechnungswesen
----------------------------------------------------------------------------------------------------
CREATE TABLE [dbo].[Kontenrahmen](
	[Kr_Id] [int] NOT NULL,
	[Kr_Typ] [smallint] NOT NULL,
	[Kr_Kennzeichen] [smallint] NOT NULL,
	[Kr_Bezeichnung] [nvarchar](100) NULL,
	CONSTRAINT [PK_Kontenrahmen] PRIMARY KEY CLUSTERED ([Kr_Id] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[tAufteilung](
	[idAuft] [int] NOT NULL,
	[flAuftR] [int] NOT NULL,
	[dcBezeichnung] [nvarchar](255) NULL,
	[dlArt] [int] NULL,
	[dlFunktion] [int] NULL,
	[dlNr] [int] NOT NULL,
	[dbBuchung] [smallint] NULL,
	[dbAufwand] [smallint] NULL,
	[dlAbschnitt] [int] NULL,
	[dlSummKennz] [int] NULL,
	[dlAbAktenjahr] [int] NULL,
	[dlBisAktenjahr] [int] NULL,
	CONSTRAINT [PK_tAufteilung] PRIMARY KEY CLUSTERED ([idAuft] ASC)
) ON [PRIMARY]
GO

CREATE UNIQUE NONCLUSTERED INDEX [IDX_UNIQUE_TAUFTEILUNG__FLAUFTR_DLNR] ON [dbo].[tAufteilung]
(
	[flAuftR] ASC,
	[dlNr] ASC
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[tAuftBuchungen](
	[idAuftBu] [int] NOT NULL,
	[flAuftId] [int] NOT NULL,
	[flKrId] [int] NOT NULL,
	[dzKtoVollSoll] [float] NULL,
	[dzKtoVollHaben] [float] NULL,
	[dzKtoTeilSoll] [float] NULL,
	[dzKtoTeilHaben] [float] NULL,
	[dzKtoVollHabenAufwand] [float] NULL,
	[dzKtoTeilHabenAufwand] [float] NULL,
	CONSTRAINT [PK_tAuftBuchungen] PRIMARY KEY CLUSTERED ([idAuftBu] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[tGewinnverteilung](
	[idGewinnverteilung] [int] NOT NULL,
	[flGestId] [int] NOT NULL,
	[flWjId] [int] NOT NULL,
	[dlAktenJahr] [int] NOT NULL,
	[dlEka] [int] NOT NULL,
	[flAuftRId] [int] NOT NULL,
	[dzBetrag] [float] NULL,
	CONSTRAINT [PK_tGewinnverteilung] PRIMARY KEY CLUSTERED ([idGewinnverteilung] ASC)
) ON [PRIMARY]
GO

CREATE UNIQUE NONCLUSTERED INDEX [IDX_UNIQUE_TGEWINNVERTEILUNG__FLGESTID_FLWJID_DLAKTENJAHR_DLEKA_] ON [dbo].[tGewinnverteilung]
(
	[flGestId] ASC,
	[flWjId] ASC,
	[dlAktenJahr] ASC,
	[dlEka] ASC,
	[flAuftRId] ASC
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[Buchungssatz](
	[idBuchungssatz] [int] NOT NULL,
	[flWjId] [int] NOT NULL,
	[ddtBelegDatum] [datetime] NULL,
	[dlKonto] [int] NULL,
	[dlGegenkonto] [int] NULL,
	[dzBetrag] [float] NULL,
	CONSTRAINT [PK_Buchungssatz] PRIMARY KEY CLUSTERED ([idBuchungssatz] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[STM_BKtoZusatz](
	[idBKtoZusatz] [int] NOT NULL,
	[flBKonto] [int] NOT NULL,
	[dcBemerkung] [nvarchar](255) NULL,
	CONSTRAINT [PK_STM_BKtoZusatz] PRIMARY KEY CLUSTERED ([idBKtoZusatz] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[tKontoauszugRegelBU](
	[idKontoauszugRegelBU] [int] NOT NULL,
	[flRegel] [int] NOT NULL,
	[dlKonto] [int] NULL,
	[dcBuchungstext] [nvarchar](255) NULL,
	CONSTRAINT [PK_tKontoauszugRegelBU] PRIMARY KEY CLUSTERED ([idKontoauszugRegelBU] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[Steuersatz](
	[idSteuersatz] [int] NOT NULL,
	[dcBezeichnung] [nvarchar](100) NULL,
	[dzSatz] [float] NULL,
	CONSTRAINT [PK_Steuersatz] PRIMARY KEY CLUSTERED ([idSteuersatz] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[tSZFibuSteuern](
	[idSZFibuSteuern] [int] NOT NULL,
	[flWjId] [int] NOT NULL,
	[dcGewinn] [money] NULL,
	CONSTRAINT [PK_tSZFibuSteuern] PRIMARY KEY CLUSTERED ([idSZFibuSteuern] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[tKontoauszug](
	[idKontoauszug] [int] NOT NULL,
	[flWjId] [int] NOT NULL,
	[flBkId] [int] NOT NULL,
	[ddAbholDatum] [datetime] NULL,
	[ddValutaDatum] [datetime] NULL,
	[ddBuchDatum] [datetime] NULL,
	[dcBKBLZ] [nvarchar](8) NULL,
	[dcBKKontoNr] [nvarchar](30) NULL,
	[dzBetrag] [float] NULL,
	[dcVerwendungszweck] [nvarchar](255) NULL,
	CONSTRAINT [PK_tKontoauszug] PRIMARY KEY CLUSTERED ([idKontoauszug] ASC)
) ON [PRIMARY]
GO

CREATE NONCLUSTERED INDEX [IDX_TKONTOAUSZUG__FLWJID_FLBKID_DDABHOLDATUM_DDVALUTADATUM_DDBUC] ON [dbo].[tKontoauszug]
(
	[flWjId] ASC,
	[flBkId] ASC,
	[ddAbholDatum] ASC,
	[ddValutaDatum] ASC,
	[ddBuchDatum] ASC,
	[dcBKBLZ] ASC,
	[dcBKKontoNr] ASC
)
WITH (PAD_INDEX = OFF, STATISTICS_NORECOMPUTE = OFF, SORT_IN_TEMPDB = OFF, IGNORE_DUP_KEY = OFF, DROP_EXISTING = OFF, ONLINE = OFF, ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON) ON [PRIMARY]
GO

----------------------------------------------------------------------------------------------------
--- ELSTER-Vollmachtsdatenbank (ohne dlOrganisationId, dlAuthorisationId: Build 1)
----------------------------------------------------------------------------------------------------
CREATE TABLE [dbo].[tElsterBRM](
	[idElsterBRM] [int] NOT NULL,
	[flPerson] [int] NOT NULL,
	[flMitId] [int] NULL,
	[flPerson2] [int] NULL,
	[ddBearbeitetAm] [datetime] NULL,
	[diAenderungstyp] [int] NULL,
	[ddAntragsdatum] [datetime] NULL,
	[dcAntragsId] [nvarchar](50) NULL,
	[dcFreiCode] [nvarchar](50) NULL,
	[ddGueltigBis] [datetime] NULL,
	[diArtRecht] [int] NULL,
	[dcZertiName] [nvarchar](255) NULL,
	[dlAntragsStatus] [int] NULL,
	[dmFehlerText] nvarchar(max) NULL,
	[dcTicket] [nvarchar](100) NULL,
	[ddAbruf] [datetime] NULL,
	[diAuthorisationPersonType] [int] NULL,
	[ddAuthorisationGültigVon] [datetime] NULL,
	[dlAuthorisationAnnouncementId] [int] NULL,
	[dmAuthorisationExclusion] nvarchar(max) NULL,
	[diAuthorisationTransferStatus] [int] NULL,
	[ddAuthorisationTransferDate] [datetime] NULL,
	[diAuthorisationIsEnforcement] [int] NULL,
	[diAuthorisationIsTaxAssessment] [int] NULL,
	[diAuthorisationIsDeletePreviousAuthorisation] [int] NULL,
	[diAuthorisationIsUnlimitedDataRetrieval] [int] NULL,
	[diAuthorisationIsSubauthorisation] [int] NULL,
	[ddAuthorisationSignatureDate] [datetime] NULL,
	[dcAuthorisationSignaturePlace] [nvarchar](255) NULL,
	[dmAuthorisationOverviewTransfer_status_message] nvarchar(max) NULL,
	[diAuthorisationOverviewPrefilled_tax_return_status] [int] NULL,
	[dmAuthorisationOverviewPrefilled_tax_return_status_message] nvarchar(max) NULL,
	[ddAuthorisationOverviewChanged] [datetime] NULL,
	[diVdbVersion] [int] NOT NULL CONSTRAINT [DF_tElsterBRM_diVdbVersion] DEFAULT ((0)),
	[diTransferStatusToVdb] [int] NULL,
	[ddLastSynchronisationAt] [datetime] NULL,
	[diLastSynchronisationBy] [int] NULL,
	[dlRefMandantNr1] [int] NULL,
	[dlRefMandantNr2] [int] NULL,
	[dcAuthorisationOriginalDocumentLocation] nvarchar(max) NULL,
	[dcAuthorisationGeneratedDocumentLocation] nvarchar(max) NULL,
	CONSTRAINT [PK_tElsterBRM] PRIMARY KEY CLUSTERED ([idElsterBRM] ASC)
) ON [PRIMARY] TEXTIMAGE_ON [PRIMARY]
GO

----------------------------------------------------------------------------------------------------
--- Aufträge, Mitarbeiterplanung, Leistungen, Abrechnung
----------------------------------------------------------------------------------------------------
CREATE TABLE [dbo].[tauftrag](
	[idAuftrag] [int] NOT NULL,
	[flMandant] [int] NOT NULL,
	[dlAngelegenheit] [int] NULL,
	[diMonat] [int] NULL,
	[dlObjektNr] [int] NULL,
	[diLfdNr] [int] NULL,
	[dlJahr] [int] NULL,
	[diZustand] [int] NULL,
	[dtStarttermin] [datetime] NULL,
	[ddPlanFertigAm] [datetime] NULL,
	CONSTRAINT [PK_tauftrag] PRIMARY KEY CLUSTERED ([idAuftrag] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[tAuftragMitPlanung](
	[idAuftragMitPlanung] [int] NOT NULL,
	[flAuftrag] [int] NOT NULL,
	[flMitarbeiter] [int] NULL,
	[dtStart] [datetime] NULL,
	[dtFertigstellung] [datetime] NULL,
	CONSTRAINT [PK_tAuftragMitPlanung] PRIMARY KEY CLUSTERED ([idAuftragMitPlanung] ASC)
) ON [PRIMARY]
GO

CREATE NONCLUSTERED INDEX [IDX_TAUFTRAGMITPLANUNG_FLAUFTRAG] ON [dbo].[tAuftragMitPlanung] ([flAuftrag] ASC) ON [PRIMARY]
GO

CREATE TABLE [dbo].[tMPVersion](
	[idMPVersion] [int] NOT NULL,
	[dcBezeichnung] [nvarchar](100) NULL,
	[AktiveVersion] [smallint] NOT NULL CONSTRAINT [DF_tMPVersion_AktiveVersion] DEFAULT ((0)),
	[Planversion] [int] NULL,
	CONSTRAINT [PK_tMPVersion] PRIMARY KEY CLUSTERED ([idMPVersion] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[tMPAuftrag](
	[idMPAuftrag] [int] NOT NULL,
	[flAuftrag] [int] NULL,
	[flAuftragBasis] [int] NULL,
	[flAuftragsart] [int] NULL,
	[flAuftragsgruppe] [int] NULL,
	[flMandant] [int] NULL,
	[flVersion] [int] NULL,
	[dtStarttermin] [datetime] NULL,
	[dtPlanFertigAm] [datetime] NULL,
	CONSTRAINT [PK_tMPAuftrag] PRIMARY KEY CLUSTERED ([idMPAuftrag] ASC),
	CONSTRAINT [FK_tMPAuftrag_tMPVersion] FOREIGN KEY ([flVersion]) REFERENCES [dbo].[tMPVersion] ([idMPVersion])
) ON [PRIMARY]
GO

CREATE UNIQUE NONCLUSTERED INDEX [IDX_TMPAUFTRAG_FL_ALL] ON [dbo].[tMPAuftrag]
(
	[idMPAuftrag] ASC,
	[flAuftrag] ASC,
	[flAuftragBasis] ASC,
	[flAuftragsart] ASC,
	[flAuftragsgruppe] ASC,
	[flMandant] ASC,
	[flVersion] ASC
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[tMPMitZeitAuftrag](
	[idMPMitZeitAuftrag] [int] NOT NULL,
	[flMPAuftrag] [int] NULL,
	[flMitarbeiter] [int] NULL,
	[dtStart] [datetime] NULL,
	[dtFertigstellung] [datetime] NULL,
	CONSTRAINT [PK_tMPMitZeitAuftrag] PRIMARY KEY CLUSTERED ([idMPMitZeitAuftrag] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[tMPMitZeitAufGr](
	[idMPMitZeitAufGr] [int] NOT NULL,
	[flMitarbeiter] [int] NULL,
	[flAuftragsgruppe] [int] NULL,
	CONSTRAINT [PK_tMPMitZeitAufGr] PRIMARY KEY CLUSTERED ([idMPMitZeitAufGr] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[tMPMitZeitAufArt](
	[idMPMitZeitAufArt] [int] NOT NULL,
	[flMitarbeiter] [int] NULL,
	[flAuftragsart] [int] NULL,
	CONSTRAINT [PK_tMPMitZeitAufArt] PRIMARY KEY CLUSTERED ([idMPMitZeitAufArt] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[Leistung_v4](
	[Lei_Id] [int] NOT NULL,
	[flAuftrag] [int] NULL,
	[Lei_Datum] [datetime] NULL,
	[Lei_Menge] [float] NULL,
	CONSTRAINT [PK_Leistung_v4] PRIMARY KEY CLUSTERED ([Lei_Id] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[adsRechnungsdetail](
	[idRechnungsdetail] [int] NOT NULL,
	[flRechnung] [int] NOT NULL,
	[dcText] [nvarchar](255) NULL,
	[dzBetrag] [float] NULL,
	CONSTRAINT [PK_adsRechnungsdetail] PRIMARY KEY CLUSTERED ([idRechnungsdetail] ASC)
) ON [PRIMARY]
GO

----------------------------------------------------------------------------------------------------
--- Kanzleiorganisation: Angelegenheiten, Gebührenverordnungen, Tätigkeiten
----------------------------------------------------------------------------------------------------
CREATE TABLE [dbo].[GebuehrenVerordnung_v4](
	[GebV_Id] [int] NOT NULL,
	[GebV_Name] [nvarchar](100) NULL,
	[GebV_Version] [int] NOT NULL,
	[flRechtsgrundlage] [int] NOT NULL,
	CONSTRAINT [PK_GebuehrenVerordnung_v4] PRIMARY KEY CLUSTERED ([GebV_Id] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[AuftragsArt_v4](
	[AufArt_Id] [int] NOT NULL,
	[AufArt_Name] [nvarchar](100) NULL,
	CONSTRAINT [PK_AuftragsArt_v4] PRIMARY KEY CLUSTERED ([AufArt_Id] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[tAuftragsgruppen](
	[idAuftragsgruppe] [int] NOT NULL,
	[flAufArt] [int] NOT NULL,
	[dcName] [nvarchar](100) NULL,
	CONSTRAINT [PK_tAuftragsgruppen] PRIMARY KEY CLUSTERED ([idAuftragsgruppe] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[Angelegenheit_v4](
	[Ang_Id] [int] NOT NULL,
	[AufArt_Id] [int] NOT NULL,
	[Ang_Nr] [smallint] NOT NULL,
	[Ang_P16] [smallint] NULL,
	[Ang_GGWKenner] [smallint] NULL,
	[diAbrechArt] [smallint] NULL,
	[diDarstellArt] [smallint] NULL,
	[Ang_Name] [nvarchar](255) NULL,
	[flGgwBasis] [int] NULL,
	[flAuftragsgruppe] [int] NULL,
	CONSTRAINT [PK_Angelegenheit_v4] PRIMARY KEY CLUSTERED ([Ang_Id] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[Angelegenheit_GebVO](
	[GebV_Id] [int] NOT NULL,
	[Ang_Id] [int] NOT NULL,
	[Tab_Id] [int] NULL,
	[AGV_AufErfassbar] [smallint] NULL,
	[AGV_BerArt] [smallint] NULL,
	[AGV_RechtsGL] [nvarchar](255) NULL,
	[AGV_RgText] [nvarchar](255) NULL,
	[AGV_Teiler] [float] NULL,
	[AGV_WertMin] [float] NULL,
	[AGV_WertMax] [float] NULL,
	[AGV_WertUeblich] [float] NULL,
	[AGV_GGWMin] [float] NULL,
	CONSTRAINT [PK_Angelegenheit_GebVO] PRIMARY KEY CLUSTERED ([GebV_Id] ASC, [Ang_Id] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[tTaetigkeit](
	[idTat] [int] NOT NULL,
	[dcName] [nvarchar](255) NULL,
	[dwWert] [float] NULL,
	[dlGGWKenner] [int] NULL,
	CONSTRAINT [PK_tTaetigkeit] PRIMARY KEY CLUSTERED ([idTat] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[tAngelegenheitTaetigkeit](
	[idAngTat] [int] NOT NULL,
	[fiAng] [int] NOT NULL,
	[fiTat] [int] NOT NULL,
	CONSTRAINT [PK_tAngelegenheitTaetigkeit] PRIMARY KEY CLUSTERED ([idAngTat] ASC)
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[tGgwBasis](
	[idGgwBasis] [int] NOT NULL,
	[dsKenner] [nvarchar](20) NULL,
	[dsBezeichnung] [nvarchar](255) NULL,
	[dsBerechText] [nvarchar](255) NULL,
	[dsRechtsgrundlage] [nvarchar](255) NULL,
	[dlType] [smallint] NULL,
	CONSTRAINT [PK_tGgwBasis] PRIMARY KEY CLUSTERED ([idGgwBasis] ASC)
) ON [PRIMARY]
GO

----------------------------------------------------------------------------------------------------
--- Funktionen und Prozeduren, die die Build-Skripte aufrufen
----------------------------------------------------------------------------------------------------
CREATE FUNCTION [dbo].[SYS_GibZeitId] (@Jahr INT, @IdMandant INT)
RETURNS INT
AS
BEGIN
	DECLARE @ZtId INT
	SELECT @ZtId = MIN(Zt_Id) FROM dbo.Zeitraum WHERE Ps_Id = @IdMandant AND Zt_Jahr = @Jahr
	RETURN @ZtId
END
GO

CREATE FUNCTION [dbo].[F_Xem_QuorNET_DateSerial] (@year INT, @month INT, @day INT)
RETURNS DATETIME
AS
BEGIN
	-- wie DateSerial: Monate und Tage außerhalb des Bereichs laufen in die Nachbarjahre über
	RETURN DATEADD(day, @day - 1, DATEADD(month, @month - 1, DATEADD(year, @year - 1900, CAST('19000101' AS DATETIME))))
END
GO

CREATE PROCEDURE [dbo].[TMP_Einstellungen_Persist]
	@Key NVARCHAR(30),
	@String NVARCHAR(2000),
	@Long INT,
	@Double FLOAT
AS
BEGIN
	SET NOCOUNT ON
	IF EXISTS (SELECT * FROM dbo.Einstellungen WHERE Ein_Schluessel = @Key)
		UPDATE dbo.Einstellungen
		SET Ein_String = @String, Ein_Long = @Long, Ein_Double = @Double, Ein_Datum = GETDATE()
		WHERE Ein_Schluessel = @Key
	ELSE
		INSERT INTO dbo.Einstellungen (Ein_Schluessel, Ein_String, Ein_Long, Ein_Double, Ein_Datum)
		VALUES (@Key, @String, @Long, @Double, GETDATE())
END
GO

CREATE PROCEDURE [dbo].[spQuor_get_id]
	@tablename NVARCHAR(128),
	@newid INT OUTPUT,
	@bStartTrans INT = 1
AS
BEGIN
	SET NOCOUNT ON
	DECLARE @pk SYSNAME
	DECLARE @sql NVARCHAR(MAX)
	DECLARE @maxid INT
	DECLARE @started INT

	SET @started = 0
	IF @bStartTrans <> 0 AND @@TRANCOUNT = 0
	BEGIN
		BEGIN TRANSACTION
		SET @started = 1
	END

	-- Höchster vergebener Schlüssel der Tabelle (einspaltiger Primärschlüssel), damit Ids von hier
	-- nie mit Ids kollidieren, die andere Schreiber als MAX + 1 genommen haben.
	SET @maxid = 0
	SELECT @pk = c.name
	FROM sys.indexes i
		INNER JOIN sys.index_columns ic ON ic.object_id = i.object_id AND ic.index_id = i.index_id
		INNER JOIN sys.columns c ON c.object_id = ic.object_id AND c.column_id = ic.column_id
	WHERE i.object_id = OBJECT_ID(N'dbo.' + QUOTENAME(@tablename))
		AND i.is_primary_key = 1
		AND ic.key_ordinal = 1
	IF @pk IS NOT NULL
	BEGIN
		SET @sql = N'SELECT @m = ISNULL(MAX(' + QUOTENAME(@pk) + N'), 0) FROM dbo.' + QUOTENAME(@tablename)
		EXEC sp_executesql @sql, N'@m INT OUTPUT', @m = @maxid OUTPUT
	END

	IF NOT EXISTS (SELECT * FROM dbo.tLookup WITH (UPDLOCK, HOLDLOCK) WHERE dcTable = @tablename)
		INSERT INTO dbo.tLookup (dcTable, ID) VALUES (@tablename, 0)

	SELECT @newid = CASE WHEN ID > @maxid THEN ID ELSE @maxid END + 1
	FROM dbo.tLookup WITH (UPDLOCK, HOLDLOCK)
	WHERE dcTable = @tablename

	UPDATE dbo.tLookup SET ID = @newid WHERE dcTable = @tablename

	IF @started = 1
		COMMIT TRANSACTION
END
GO

CREATE PROCEDURE [dbo].[SYSp_MetaIndex_Delete]
	@TableName NVARCHAR(128),
	@ColumnName NVARCHAR(128),
	@IndexName NVARCHAR(128)
AS
BEGIN
	SET NOCOUNT ON
	DELETE I
	FROM dbo.tSysQuorIndexes I
		INNER JOIN dbo.tSysQuorTables T ON T.IDSysQuorTables = I.flTable
	WHERE T.dcTableName = @TableName
		AND I.dcColumnName = @ColumnName
		AND I.dcIndexName = @IndexName
END
GO

CREATE PROCEDURE [dbo].[SYSp_MetaColumn_Persist]
	@TableName NVARCHAR(128),
	@ColumnName NVARCHAR(128),
	@ColumnDescription NVARCHAR(255),
	@ColumnIDType INT,
	@ColumnAnonymisieren SMALLINT
AS
BEGIN
	SET NOCOUNT ON
	DECLARE @idTable INT
	DECLARE @dataType INT
	DECLARE @dataSize INT

	SELECT @idTable = IDSysQuorTables FROM dbo.tSysQuorTables WHERE dcTableName = @TableName
	IF @idTable IS NULL
	BEGIN
		INSERT INTO dbo.tSysQuorTables (dcTableName, dcArea, dlFlags) VALUES (@TableName, NULL, 0)
		SET @idTable = SCOPE_IDENTITY()
	END

	-- Typ und Größe wie gRegisterTable sie einträgt (Codes von DBUField.lType)
	SELECT @dataType = CASE ty.name
			WHEN N'int' THEN 4 WHEN N'smallint' THEN 2 WHEN N'bit' THEN 20 WHEN N'float' THEN 7
			WHEN N'money' THEN 5 WHEN N'datetime' THEN 8 WHEN N'date' THEN 8
			WHEN N'nvarchar' THEN 10 WHEN N'nchar' THEN 10 WHEN N'varchar' THEN 10 WHEN N'ntext' THEN 12
			ELSE 0 END,
		@dataSize = CASE WHEN ty.name IN (N'nvarchar', N'nchar') AND c.max_length > 0 THEN c.max_length / 2
			WHEN ty.name = N'varchar' AND c.max_length > 0 THEN c.max_length
			ELSE 0 END
	FROM sys.columns c
		INNER JOIN sys.types ty ON ty.user_type_id = c.user_type_id
	WHERE c.object_id = OBJECT_ID(N'dbo.' + QUOTENAME(@TableName))
		AND c.name = @ColumnName

	IF EXISTS (SELECT * FROM dbo.tSysQuorColumns WHERE flTable = @idTable AND dcColumnName = @ColumnName)
		UPDATE dbo.tSysQuorColumns
		SET dcDescription = @ColumnDescription,
			dlDataType = ISNULL(@dataType, dlDataType),
			dlDataSize = ISNULL(@dataSize, dlDataSize),
			dlIDType = @ColumnIDType,
			dbAnonymisieren = @ColumnAnonymisieren
		WHERE flTable = @idTable AND dcColumnName = @ColumnName
	ELSE
		INSERT INTO dbo.tSysQuorColumns (flTable, dcColumnName, dlDataType, dlDataSize, dcDescription, dlIDType, dbAnonymisieren)
		VALUES (@idTable, @ColumnName, @dataType, ISNULL(@dataSize, 0), @ColumnDescription, @ColumnIDType, @ColumnAnonymisieren)
END
GO

CREATE PROCEDURE [dbo].[SYSp_MetaIndex_Persist]
	@TableName NVARCHAR(128),
	@ColumnName NVARCHAR(128),
	@IndexName NVARCHAR(128),
	@ColumnOrder INT,
	@IndexOrder INT,
	@IndexType INT,
	@Description NVARCHAR(255)
AS
BEGIN
	SET NOCOUNT ON
	DECLARE @idTable INT

	SELECT @idTable = IDSysQuorTables FROM dbo.tSysQuorTables WHERE dcTableName = @TableName
	IF @idTable IS NULL
	BEGIN
		INSERT INTO dbo.tSysQuorTables (dcTableName, dcArea, dlFlags) VALUES (@TableName, NULL, 0)
		SET @idTable = SCOPE_IDENTITY()
	END

	IF EXISTS (SELECT * FROM dbo.tSysQuorIndexes WHERE flTable = @idTable AND dcIndexName = @IndexName AND dcColumnName = @ColumnName)
		UPDATE dbo.tSysQuorIndexes
		SET dlColumnOrder = @ColumnOrder, dlIndexOrder = @IndexOrder, dlIndexType = @IndexType, dcDescription = @Description
		WHERE flTable = @idTable AND dcIndexName = @IndexName AND dcColumnName = @ColumnName
	ELSE
		INSERT INTO dbo.tSysQuorIndexes (flTable, dcIndexName, dcColumnName, dlColumnOrder, dlIndexOrder, dlIndexType, dcDescription)
		VALUES (@idTable, @IndexName, @ColumnName, @ColumnOrder, @IndexOrder, @IndexType, @Description)
END
GO

----------------------------------------------------------------------------------------------------
--- Daten
----------------------------------------------------------------------------------------------------
INSERT INTO [dbo].[tSysDBVersion] (dcKind, dcVersion, dlVersion)
VALUES
	(N'2x3', N'19.02.0', 190200)
GO

INSERT INTO [dbo].[tSysDBVersionHistory] (dlVersion, dcVersion, dcModule, dcModuleVersion, dcMachine)
VALUES (190200, N'19.02.0', N'baseline-190200.sql', N'19.2.0', HOST_NAME())
GO

INSERT INTO [dbo].[tRegisterTree] (idRegTree, flRegister, dlAktenbereich, dcName)
VALUES
	(1, 100, 1, N'Allgemein (Dauerakte)'),
	(2, 100, 2, N'Allgemein (Jahresakte)'),
	(10, 3500, 1, N'Steuern (Dauerakte)'),
	(11, 3500, 2, N'Steuern (Jahresakte)'),
	(20, 4100, 1, N'Kostenrechnung (Dauerakte)'),
	(21, 4100, 2, N'Kostenrechnung (Jahresakte)'),
	(42, 7198, 2, N'Posteingang Steuern'),
	(43, 7198, 2, N'Posteingang Steuern (Archiv)')
GO

INSERT INTO [dbo].[tLookup] (dcTable, ID)
VALUES
	(N'tAufteilung', 20),
	(N'tAuftBuchungen', 6),
	(N'Dokumentvorlagen', 30)
GO

INSERT INTO [dbo].[Einstellungen] (Ein_Schluessel, Ein_String, Ein_Long, Ein_Double)
VALUES
	(N'Mitarbeiterplanung', N'Lizenz', 1, 0.0),
	(N'Standardkontenrahmen', N'SKR03', 1, 0.0)
GO

INSERT INTO [dbo].[Person_v4] (Ps_Id, Ps_KurzName, Ps_GebDat, dcTIN, Ps_Typ)
VALUES
	(1, N'Kanzlei', NULL, NULL, 3),
	(2, N'MUSTER', '19700517', N'12345678901', 1),
	(3, N'MUSTERFRAU', '19720302', N'98765432109', 1),
	(4, N'SB', NULL, NULL, 2)
GO

INSERT INTO [dbo].[Personalie] (Pl_Id, Ps_Id, Pl_Bezeichnung, Pl_Vorname, Pl_Name, Pl_Titel)
VALUES
	(1, 2, N'Herr', N'Max', N'Mustermann', NULL),
	(2, 3, N'Frau', N'Erika', N'', N'Dr.')
GO

INSERT INTO [dbo].[Zeitraum] (Zt_Id, Ps_Id, Zt_Jahr)
VALUES
	(1, 2, 2018),
	(2, 2, 2019),
	(3, 3, 2019)
GO

INSERT INTO [dbo].[Mandant_Zeit] (Zt_Id, Ps_Id, Pl_Id)
VALUES
	(2, 2, 1)
GO

INSERT INTO [dbo].[Lap_Zeit] (Zt_Id, Ps_Id, Pl_Id)
VALUES
	(2, 3, 2)
GO

INSERT INTO [dbo].[Adresse] (Adr_Id, Ps_Id, Adr_Strasse, Adr_PLZ, Adr_Ort)
VALUES
	(1, 2, N'Hauptstraße 1', N'90402', N'Nürnberg')
GO

INSERT INTO [dbo].[Person_Kommunikation] (idPersonKommunikation, Ps_Id, dlArt, dcNummer)
VALUES
	(1, 2, 1, N'0911 123456')
GO

CREATE NONCLUSTERED INDEX [IDX_PERSON_KOMMUNIKATION_PS_ID] ON [dbo].[Person_Kommunikation] ([Ps_Id] ASC) ON [PRIMARY]
GO

INSERT INTO [dbo].[Person_Wirtschaftsjahr] (WJ_Id, Ps_Id, WJ_Beginn, WJ_Ende)
VALUES
	(1, 2, '20180101', '20181231'),
	(2, 2, '20190101', '20191231')
GO

INSERT INTO [dbo].[tTempMandantenBrowser] (idPerson, dlNr, dsKurzname, flPersonalieZeit, dbKanzlei, flZustMitarb, ZustMitarbKurzname, flZustKanzlei)
VALUES
	(2, 10001, N'MUSTER', 2, 0, 4, N'SB', 1)
GO

INSERT INTO [dbo].[Applikationen] (App_Id, App_Name, App_Class, App_SingleInst, App_Server, App_WIClass, App_ModuleName, App_Type)
VALUES
	(106, N'Einkommensteuer Vorjahre', N'Tax.ESt.Proxy', 0, N'Tax.ESt.dll', NULL, NULL, 1),
	(108, N'Umsatzsteuer Vorjahre', N'Tax.USt.Proxy', 0, N'Tax.USt.dll', NULL, NULL, 1),
	(115, N'Textverarbeitung alt', N'Xem.Word.Proxy', 0, N'Xem.Word.dll', NULL, NULL, 1),
	(118, N'Gewerbesteuer Vorjahre', N'Tax.GewSt.Proxy', 0, N'Tax.GewSt.dll', NULL, NULL, 1),
	(163, N'Dokumentenablage', N'Xem.Ablage.Proxy', 0, N'Xem.Ablage.dll', NULL, NULL, 1),
	(1060, N'Posteingang', N'Xem.Post.Proxy', 0, N'Xem.Post.dll', NULL, NULL, 3),
	(1708, N'Mitarbeiterplanung Lizenz', N'Xem.MAPlan.Lizenz', 0, N'Xem.MAPlan.dll', NULL, NULL, 3),
	(1780, N'Mitarbeiterplanung', N'Xem.MAPlan.Proxy', 0, N'Xem.MAPlan.dll', NULL, NULL, 3),
	(1850, N'Rechnungsausgangsbuch', N'Xem.Rechnung.Proxy', 0, N'Xem.Rechnung.dll', NULL, NULL, 3),
	(3513, N'Einkommensteuererklärung', N'Tax.ESt.Erklaerung', 0, N'Tax.ESt.dll', NULL, NULL, 1),
	(3520, N'Umsatzsteuererklärung', N'Tax.USt.Erklaerung', 0, N'Tax.USt.dll', NULL, NULL, 1),
	(3560, N'Latente Steuern', N'Tax.LatSt.Proxy', 0, N'Tax.LatSt.dll', NULL, NULL, 1),
	(3702, N'Kosten- und Erlösrechnung', N'Corvo.UIInterfaceProxy.Adapter.Accounting.KER', 0, N'Tiv.Rewe.KER.dll', NULL, N'Tiv.Rewe.Shared.Core.ServiceInterface.LegacyCorvo', 2),
	(1000013, N'Bescheidprüfung', N'Xem.Tax.Bescheid.Proxy', 0, N'Xem.Tax.Bescheid.dll', NULL, NULL, 3),
	(1000015, N'Steuerfälle', N'Xem.Tax.Model.Proxy', 0, N'Xem.Tax.Model.dll', NULL, NULL, 3),
	(1000028, N'Rechnungsdetails', N'Xem.Billing.Proxy', 0, N'Xem.Billing.dll', NULL, NULL, 3)
GO

INSERT INTO [dbo].[Dokumentvorlagen] (DokV_Id, Reg_Id, App_Id, DokV_Original, DokV_Titel, DokV_Key, DokV_DocPropTabCaptions, DokV_PropTabCaptions, DokV_PropString, flParentRegDauerakte, flParentRegJahresakte, dlFeatures)
VALUES
	(1, 3700, 3702, -1, N'Kosten- und Erlösrechnung', 1, N'Dokument|Einstellungen|Ausgabe|Markenschlüssel', N'Dokument|Einstellungen|Ausgabe|Markenschlüssel', NULL, 20, NULL, 0),
	(2, 100, 115, -1, N'Brief (alt)', 1, NULL, NULL, NULL, 1, 2, 0),
	(3, 100, 1708, -1, N'Mitarbeiterplanung Lizenz', 1, NULL, NULL, NULL, 1, NULL, 0),
	(4, 100, 1780, -1, N'Mitarbeiterplanung', 1, NULL, NULL, N'<?xml version="1.0"?><PROPCOL VERSIONOFFORMAT="103" VERSIONOFDATA="0"><ELEMENT NAME="sMatchcode" VBTYPE="8" VALUE="Planung" DEFAULT=""/></PROPCOL>', 1, NULL, 0),
	(5, 100, 163, -1, N'Dokumentenablage', 1, N'Dokument1|Dokument2', N'Dokument1|Dokument2', NULL, 1, 2, 0),
	(6, 100, 1850, -1, N'Rechnungsausgangsbuch', 1, NULL, NULL, NULL, 1, 2, 0),
	(7, 100, 1850, 0, N'Rechnungsausgangsbuch (Kopie)', 1, NULL, NULL, NULL, 1, 2, 0),
	(8, 100, 1000028, -1, N'Rechnungsdetails', 1, NULL, NULL, N'<?xml version="1.0"?><PROPCOL VERSIONOFFORMAT="103" VERSIONOFDATA="0"><ELEMENT NAME="bInheritProperties" VBTYPE="11" VALUE="-1" DEFAULT="-1"/><ELEMENT NAME="sOutSecName" VBTYPE="8" VALUE="BillingList|BillingDetail" DEFAULT=""/><ELEMENT NAME="sOutSecFileName" VBTYPE="8" VALUE="BillingList.rpx|BillingDetail.rpx" DEFAULT=""/></PROPCOL>', 1, 2, 0),
	(9, 3500, 3560, -1, N'LatSt_Einzelgesellschaft_HGB', 1, NULL, NULL, N'<?xml version="1.0"?><PROPCOL VERSIONOFFORMAT="103" VERSIONOFDATA="0"><ELEMENT NAME="sOutSecFileName" VBTYPE="8" VALUE="Latente_Steuern\LatSt_Einzelgesellschaft_HGB.xltm" DEFAULT=""/><ELEMENT NAME="sOutSecFilePath" VBTYPE="8" VALUE="Vorlagen\Latente_Steuern\LatSt_Einzelgesellschaft_HGB.xltm" DEFAULT=""/></PROPCOL>', NULL, 11, 0),
	(10, 3500, 1000013, -1, N'Bescheid Einkommensteuer', 3, NULL, NULL, NULL, NULL, 11, 0),
	(11, 3500, 1000013, -1, N'Bescheid Umsatzsteuer', 70, NULL, NULL, NULL, NULL, 11, 0),
	(12, 3500, 1000013, -1, N'Bescheid Gewerbesteuer', 80, NULL, NULL, NULL, NULL, 11, 0),
	(13, 3500, 1000015, -1, N'Steuerfall Einkommensteuer', 1, NULL, NULL, NULL, NULL, 11, 0),
	(14, 3500, 3513, -1, N'Einkommensteuererklärung', 2, NULL, NULL, NULL, NULL, 11, 0),
	(15, 3500, 106, -1, N'Einkommensteuer Vorjahr', 2, NULL, NULL, NULL, NULL, 11, 0)
GO

INSERT INTO [dbo].[tDokVRegTreeDefault] (idDokVRegTreeDefault, flIDApp, dlDokVKey, flParentRegDauerakte, flParentRegJahresakte)
VALUES
	(1, 3702, 1, 20, NULL),
	(2, 1780, 1, 1, NULL)
GO

INSERT INTO [dbo].[tInstArt] (fiIA, dcBezeichnung, dbIALizenz)
VALUES
	(1, N'Kanzlei', -1),
	(2, N'Steuern', -1),
	(16, N'Rechnungswesen', -1),
	(512, N'Demo', 0)
GO

INSERT INTO [dbo].[tIADokvorlagen] (fiIA, fiDokV, dbLicenceDefault)
VALUES
	(1, 3, -1),
	(2, 3, 0),
	(1, 4, -1),
	(2, 4, 0),
	(2, 10, 0),
	(2, 11, 0),
	(2, 12, 0),
	(2, 13, 0),
	(2, 14, 0),
	(512, 15, 0)
GO

INSERT INTO [dbo].[tAktentypDV] (flAktentyp, flDokV)
VALUES
	(1, 5),
	(2, 5),
	(4, 5)
GO

INSERT INTO [dbo].[tDokVGueltigkeit] (idDokVGueltigkeit, flIDApp, dlDokVKey, dlYearValidFrom, dlYearValidUntil)
VALUES
	(1, 3513, 2, 0, 0),
	(2, 3513, 1, 0, 0)
GO

INSERT INTO [dbo].[TAX_Template] (ID, dcName)
VALUES
	(2, N'Einkommensteuererklärung')
GO

INSERT INTO [dbo].[Aktenstruktur] (AS_Id, AS_Text)
VALUES
	(1, N'ESt-Bescheid 2019'),
	(2, NULL)
GO

INSERT INTO [dbo].[DokumentInfo] (DI_Id, DokV_Id, Zt_Id, AS_Id, DI_Titel, DI_DocInfo)
VALUES
	(1, 4, 2, NULL, N'Mitarbeiterplanung 2019', N'<?xml version="1.0"?><PROPCOL VERSIONOFFORMAT="103" VERSIONOFDATA="0"><ELEMENT NAME="IndexWerte" VBTYPE="2" VALUE="1" DEFAULT="0"/><ELEMENT NAME="IndexWerteMitarbeiter" VBTYPE="2" VALUE="1" DEFAULT="0"/></PROPCOL>'),
	(2, 10, 2, 1, N'Bescheid ESt 2019', NULL),
	(3, 13, 2, 2, N'Steuerfall ESt 2019', NULL),
	(4, 14, 2, NULL, N'ESt-Erklärung 2019', NULL)
GO

INSERT INTO [dbo].[tWorkspaces] (idWorkspace, App_Id, DI_Id, dmWorkspace)
VALUES
	(1, 1780, 1, N'<Workspace/>'),
	(2, 1780, NULL, N'<Workspace/>'),
	(3, 3702, NULL, N'<Workspace/>')
GO

INSERT INTO [dbo].[Xem_System_BescheidAblage] (idBescheidAblage, dlJahr, flMandant, dlBescheidTyp, flDokumentInfo)
VALUES
	(1, 2019, 2, 100, 2)
GO

INSERT INTO [dbo].[Xem_TAX_MODELDATA] (idModelData, flDocId, dmModel)
VALUES
	(1, 3, N'<Model/>')
GO

INSERT INTO [dbo].[BRFunktion] (Rf_ID, Rf_Name, Rf_Neuanlage, Rf_Aenderung, Rf_Loeschen, Rf_MandEinschr, Rf_HlpContextID, Rf_Helpfile)
VALUES
	(1, N'Mandanten', -1, -1, -1, 0, 0, NULL),
	(83, N'ELSTER-Vollmachtsdatenbank', 0, -1, 0, 0, 0, NULL)
GO

INSERT INTO [dbo].[tEMVMain] (idPerson, dsKurzname)
VALUES
	(2, N'MUSTER'),
	(3, N'MUSTERFRAU')
GO

INSERT INTO [dbo].[tEMVTables] (idEMVTables, dcName)
VALUES
	(7, N'tEMVBank'),
	(8, N'tEMVReWeWJ'),
	(9, N'tEMVReWePJ'),
	(24, N'tEMVReweKonten'),
	(25, N'tEMVReweBuchungen'),
	(32, N'tEMVElster')
GO

INSERT INTO [dbo].[tEMVClientFields] (flEMVTable, dlClientType, dlPageKey, dlFieldSortnr, dlFilter, dlListType, dbEMV, dbPflicht, dcFieldname, dcCaption, dcTmpTblField, dlSetupTyp)
VALUES
	(32, 7, 30, 20, 0, 0, 1, 0, N'Elster Vollmacht', N'Vollmacht', N'Elster_Vollmacht', 0),
	(32, 7, 30, 20, 0, 0, 1, 0, N'Elster Vollmacht', N'Vollmacht', N'Elster_Vollmacht', 0),
	(32, 7, 30, 40, 0, 0, 1, 0, N'Elster Status', N'Status', N'Elster_Status', 0),
	(7, 7, 5, 2265, 0, 4, 1, 0, N'Bankname', N'Bank', N'Bk_Name#counter#', 0),
	(8, 6, 6, 3750, 8, 10, 1, 0, N'Wirtschaftsjahr Beginn', N'WJ Beginn', N'WJ_Beginn_#typ##counter#', 0)
GO

INSERT INTO [dbo].[tEMVReweKonten] (flPerson, ReweKt_Anzahl)
VALUES
	(2, 3)
GO

INSERT INTO [dbo].[tEMVReweBuchungen] (flPerson, ReweBu_Anzahl)
VALUES
	(2, 120)
GO

INSERT INTO [dbo].[tEMVBank] (flPerson, Bk_Name_1, Bk_IBAN_1)
VALUES
	(2, N'Sparkasse Nürnberg', N'DE02760501010000000001')
GO

INSERT INTO [dbo].[Kontenrahmen] (Kr_Id, Kr_Typ, Kr_Kennzeichen, Kr_Bezeichnung)
VALUES
	(11, 1, 1, N'SKR 03'),
	(12, 1, 2, N'SKR 04'),
	(13, 1, 30, N'SKR 07'),
	(21, 2, 1, N'SKR 03 (Kostenrechnung)')
GO

INSERT INTO [dbo].[tAufteilung] (idAuft, flAuftR, dcBezeichnung, dlArt, dlFunktion, dlNr, dbBuchung, dbAufwand, dlAbschnitt, dlSummKennz, dlAbAktenjahr, dlBisAktenjahr)
VALUES
	(1, 1, N'Gewinn/Verlust', 1, 1, 100, -1, 0, 100, 1, 0, 9999),
	(2, 1, N'Verlust (§ 15a EStG)', 1, 1, 102, -1, 0, 100, 1, 0, 9999),
	(3, 1, N'Tätigkeitsvergütungen', 1, 3, 321, -1, 0, 300, 1, 0, 9999),
	(4, 1, N'Tantiemen', 1, 3, 322, -1, 0, 300, 1, 0, 9999),
	(5, 1, N'Darlehensverzinsungen', 1, 3, 323, -1, 0, 300, 1, 0, 9999),
	(6, 1, N'Gebrauchsüberlassungen', 1, 3, 324, -1, 0, 300, 1, 0, 9999),
	(7, 1, N'Sonstige Vergütungen', 1, 3, 325, -1, 0, 300, 1, 0, 9999),
	(8, 1, N'Sondervergütungen', 1, 3, 400, -1, 0, 400, 1, 0, 9999),
	(9, 1, N'Tantiemen (Sonderbetriebseinnahmen)', 1, 3, 421, -1, 0, 400, 1, 0, 9999),
	(10, 1, N'Darlehensverzinsungen (Sonderbetriebseinnahmen)', 1, 3, 430, -1, 0, 400, 1, 0, 9999),
	(11, 1, N'Gebrauchsüberlassungen (Sonderbetriebseinnahmen)', 1, 3, 440, -1, 0, 400, 1, 0, 9999),
	(12, 1, N'Sonstige Vergütungen (Sonderbetriebseinnahmen)', 1, 3, 450, -1, 0, 400, 1, 0, 9999),
	(20, 2, N'Gewinn/Verlust (Aufteilungsrahmen 2)', 1, 1, 100, -1, 0, 100, 1, 0, 9999)
GO

INSERT INTO [dbo].[tAuftBuchungen] (idAuftBu, flAuftId, flKrId, dzKtoVollSoll, dzKtoVollHaben, dzKtoTeilSoll, dzKtoTeilHaben, dzKtoVollHabenAufwand, dzKtoTeilHabenAufwand)
VALUES
	(1, 1, 11, 9690, 9580, 9790, 9520, 9600, 9700),
	(2, 1, 12, 9690, 9510, 9790, 9570, 9600, 9700),
	(3, 1, 13, 9690, 9580, 9790, 9520, 9600, 9700),
	(4, 3, 11, 9610, 9580, 9710, 9520, 9600, 9700),
	(5, 3, 12, 9610, 9510, 9710, 9570, 9600, 9700),
	(6, 3, 13, 9610, 9580, 9710, 9520, 9600, 9700)
GO

INSERT INTO [dbo].[tGewinnverteilung] (idGewinnverteilung, flGestId, flWjId, dlAktenJahr, dlEka, flAuftRId, dzBetrag)
VALUES
	(1, 2, 1, 2018, 0, 1, 15000.0),
	(2, 3, 1, 2018, 0, 1, 15000.0)
GO

INSERT INTO [dbo].[Buchungssatz] (idBuchungssatz, flWjId, ddtBelegDatum, dlKonto, dlGegenkonto, dzBetrag)
VALUES
	(1, 1, '20180331', 1200, 8400, 119.0)
GO

INSERT INTO [dbo].[STM_BKtoZusatz] (idBKtoZusatz, flBKonto, dcBemerkung)
VALUES
	(1, 1200, NULL)
GO

INSERT INTO [dbo].[tKontoauszugRegelBU] (idKontoauszugRegelBU, flRegel, dlKonto, dcBuchungstext)
VALUES
	(1, 1, 4930, N'Bürobedarf')
GO

INSERT INTO [dbo].[Steuersatz] (idSteuersatz, dcBezeichnung, dzSatz)
VALUES
	(1, N'Umsatzsteuer 19 %', 19.0),
	(2, N'Umsatzsteuer 7 %', 7.0)
GO

INSERT INTO [dbo].[tSZFibuSteuern] (idSZFibuSteuern, flWjId, dcGewinn)
VALUES
	(1, 1, 30000)
GO

INSERT INTO [dbo].[tKontoauszug] (idKontoauszug, flWjId, flBkId, ddAbholDatum, ddValutaDatum, ddBuchDatum, dcBKBLZ, dcBKKontoNr, dzBetrag, dcVerwendungszweck)
VALUES
	(1, 1, 1, '20180403', '20180402', '20180402', N'76050101', N'0000000001', -119.0, N'Rechnung 4711')
GO

INSERT INTO [dbo].[tElsterBRM] (idElsterBRM, flPerson, flMitId, flPerson2, ddBearbeitetAm, diArtRecht, dlAntragsStatus, diVdbVersion)
VALUES
	(1, 2, 4, 2, '20190107', 1, 1, 1),
	(2, 2, 4, 3, '20190107', 1, 1, 1),
	(3, 2, 4, 2, '20181130', 1, 2, 0)
GO

INSERT INTO [dbo].[tauftrag] (idAuftrag, flMandant, dlAngelegenheit, diMonat, dlObjektNr, diLfdNr, dlJahr, diZustand, dtStarttermin, ddPlanFertigAm)
VALUES
	(1, 2, 100, 1, 0, 1, 2018, 0, '20180201', '20180228'),
	(2, 2, 100, 1, 0, 1, 2019, NULL, NULL, '20190228'),
	(3, 2, 100, 2, 0, 1, 2018, NULL, NULL, NULL),
	(4, 2, 100, 2, 0, 1, 2019, 1, '18991230', NULL),
	(5, 3, 200, 13, 0, 1, 2019, NULL, NULL, NULL)
GO

INSERT INTO [dbo].[Leistung_v4] (Lei_Id, flAuftrag, Lei_Datum, Lei_Menge)
VALUES
	(1, 1, '20180205', 1.5),
	(2, 1, '20180203', 2.0),
	(3, 3, '20180307', 1.0)
GO

INSERT INTO [dbo].[tAuftragMitPlanung] (idAuftragMitPlanung, flAuftrag, flMitarbeiter, dtStart, dtFertigstellung)
VALUES
	(1, 1, 4, NULL, NULL),
	(2, 2, 4, '18991230', NULL),
	(3, 3, 4, '20180301', '20180331')
GO

INSERT INTO [dbo].[tMPVersion] (idMPVersion, dcBezeichnung, AktiveVersion, Planversion)
VALUES
	(1, N'Planung 2019', 1, 0),
	(2, N'Planung 2019 (Entwurf)', 0, 0)
GO

INSERT INTO [dbo].[tMPAuftrag] (idMPAuftrag, flAuftrag, flAuftragBasis, flAuftragsart, flAuftragsgruppe, flMandant, flVersion, dtStarttermin, dtPlanFertigAm)
VALUES
	(1, 2, 2, 1, 1, 2, 1, '20190201', '20190228'),
	(2, 4, 4, 1, 1, 2, 2, '20190301', '20190331'),
	(3, 5, 5, 2, 1, 3, NULL, NULL, NULL)
GO

INSERT INTO [dbo].[tMPMitZeitAuftrag] (idMPMitZeitAuftrag, flMPAuftrag, flMitarbeiter, dtStart, dtFertigstellung)
VALUES
	(1, 1, 4, NULL, NULL),
	(2, 2, 4, '20190301', NULL),
	(3, NULL, 4, NULL, NULL)
GO

INSERT INTO [dbo].[tMPMitZeitAufGr] (idMPMitZeitAufGr, flMitarbeiter, flAuftragsgruppe)
VALUES
	(1, 4, 1)
GO

INSERT INTO [dbo].[tMPMitZeitAufArt] (idMPMitZeitAufArt, flMitarbeiter, flAuftragsart)
VALUES
	(1, 4, 1)
GO

INSERT INTO [dbo].[adsRechnungsdetail] (idRechnungsdetail, flRechnung, dcText, dzBetrag)
VALUES
	(1, 1, N'Buchführung 01/2019', 250.0)
GO

INSERT INTO [dbo].[GebuehrenVerordnung_v4] (GebV_Id, GebV_Name, GebV_Version, flRechtsgrundlage)
VALUES
	(1, N'StBVV 2012', 4, 1),
	(2, N'StBVV 2016', 5, 1),
	(3, N'RVG', 5, 2)
GO

INSERT INTO [dbo].[AuftragsArt_v4] (AufArt_Id, AufArt_Name)
VALUES
	(1, N'Buchführung'),
	(2, N'Jahresabschluss'),
	(3, N'Steuererklärungen'),
	(5, N'Lieferungen und Leistungen')
GO

INSERT INTO [dbo].[tAuftragsgruppen] (idAuftragsgruppe, flAufArt, dcName)
VALUES
	(1, 1, N'Rechnungswesen'),
	(2, 5, N'Lieferungen')
GO

INSERT INTO [dbo].[Angelegenheit_v4] (Ang_Id, AufArt_Id, Ang_Nr, Ang_P16, Ang_GGWKenner, diAbrechArt, diDarstellArt, Ang_Name, flGgwBasis, flAuftragsgruppe)
VALUES
	(1, 1, 100, 0, 0, 1, 0, N'Laufende Buchführung', NULL, 1),
	(2, 5, 101, 0, 0, 4, 0, N'Lieferung von Formularen', NULL, 2)
GO

INSERT INTO [dbo].[Angelegenheit_GebVO] (GebV_Id, Ang_Id, Tab_Id, AGV_AufErfassbar, AGV_BerArt, AGV_RechtsGL, AGV_RgText, AGV_Teiler, AGV_WertMin, AGV_WertMax, AGV_WertUeblich, AGV_GGWMin)
VALUES
	(2, 1, NULL, 1, 1, N'§ 33 StBVV', N'Laufende Buchführung', 0, 0, 0, 0, 0),
	(2, 2, NULL, 0, 6, N'', N'Lieferung von Formularen', 0, 0, 0, 0, 0)
GO

INSERT INTO [dbo].[tTaetigkeit] (idTat, dcName, dwWert, dlGGWKenner)
VALUES
	(1, N'Kontierung', 1.0, NULL)
GO

INSERT INTO [dbo].[tAngelegenheitTaetigkeit] (idAngTat, fiAng, fiTat)
VALUES
	(1, 1, 1)
GO

INSERT INTO [dbo].[tGgwBasis] (idGgwBasis, dsKenner, dsBezeichnung, dsBerechText, dsRechtsgrundlage, dlType)
VALUES
	(1, N'819901', N'Auslagen', N'Auslagen', N'', 1)
GO

INSERT INTO [dbo].[tSysQuorTables] (dcTableName, dcArea, dlFlags, dcDescription)
SELECT t.name,
	CASE WHEN t.name IN (N'Kontenrahmen', N'tAufteilung', N'tAuftBuchungen', N'tGewinnverteilung', N'Buchungssatz', N'STM_BKtoZusatz', N'tKontoauszugRegelBU', N'Steuersatz', N'tSZFibuSteuern', N'tKontoauszug', N'Person_Wirtschaftsjahr') THEN N'Rechnungswesen' ELSE N'System' END,
	0,
	NULL
FROM sys.tables t
WHERE t.schema_id = SCHEMA_ID(N'dbo')
	AND t.name NOT LIKE N'tSys%'
ORDER BY t.name
GO

INSERT INTO [dbo].[tSysQuorColumns] (flTable, dcColumnName, dlDataType, dlDataSize, dcDescription)
SELECT qt.IDSysQuorTables,
	c.name,
	CASE ty.name
		WHEN N'int' THEN 4 WHEN N'smallint' THEN 2 WHEN N'bit' THEN 20 WHEN N'float' THEN 7
		WHEN N'money' THEN 5 WHEN N'datetime' THEN 8 WHEN N'date' THEN 8
		WHEN N'nvarchar' THEN 10 WHEN N'nchar' THEN 10 WHEN N'varchar' THEN 10 WHEN N'ntext' THEN 12
		ELSE 0 END,
	CASE WHEN ty.name IN (N'nvarchar', N'nchar') AND c.max_length > 0 THEN c.max_length / 2
		WHEN ty.name = N'varchar' AND c.max_length > 0 THEN c.max_length
		ELSE 0 END,
	NULL
FROM dbo.tSysQuorTables qt
	INNER JOIN sys.columns c ON c.object_id = OBJECT_ID(N'dbo.' + QUOTENAME(qt.dcTableName))
	INNER JOIN sys.types ty ON ty.user_type_id = c.user_type_id
ORDER BY qt.IDSysQuorTables, c.column_id
GO

INSERT INTO [dbo].[tSysQuorIndexes] (flTable, dcIndexName, dcColumnName, dlColumnOrder, dlIndexOrder, dlIndexType, dcDescription)
SELECT qt.IDSysQuorTables, N'IDX_UNIQUE_TAUFTEILUNG__FLAUFTR_DLNR', v.dcColumnName, 0, v.dlIndexOrder, 3, N'Eindeutigkeit'
FROM dbo.tSysQuorTables qt
	CROSS JOIN (VALUES
	(1, N'flAuftR'),
	(2, N'dlNr')
	) AS v (dlIndexOrder, dcColumnName)
WHERE qt.dcTableName = N'tAufteilung'
GO

INSERT INTO [dbo].[tSysQuorIndexes] (flTable, dcIndexName, dcColumnName, dlColumnOrder, dlIndexOrder, dlIndexType, dcDescription)
SELECT qt.IDSysQuorTables, N'IDX_UNIQUE_TGEWINNVERTEILUNG__FLGESTID_FLWJID_DLAKTENJAHR_DLEKA_', v.dcColumnName, 0, v.dlIndexOrder, 3, N'Eindeutigkeit'
FROM dbo.tSysQuorTables qt
	CROSS JOIN (VALUES
	(1, N'flGestId'),
	(2, N'flWjId'),
	(3, N'dlAktenjahr'),
	(4, N'dlEka'),
	(5, N'flAuftRId')
	) AS v (dlIndexOrder, dcColumnName)
WHERE qt.dcTableName = N'tGewinnverteilung'
GO

INSERT INTO [dbo].[tSysQuorIndexes] (flTable, dcIndexName, dcColumnName, dlColumnOrder, dlIndexOrder, dlIndexType, dcDescription)
SELECT qt.IDSysQuorTables, N'IDX_TKONTOAUSZUG__FLWJID_FLBKID_DDABHOLDATUM_DDVALUTADATUM_DDBUC', v.dcColumnName, 0, v.dlIndexOrder, 0, N'Suche'
FROM dbo.tSysQuorTables qt
	CROSS JOIN (VALUES
	(1, N'flWjId'),
	(2, N'flBkId'),
	(3, N'ddAbholDatum'),
	(4, N'ddValutaDatum'),
	(5, N'ddBuchDatum'),
	(6, N'dcBKBLZ'),
	(7, N'dcBKKontoNr')
	) AS v (dlIndexOrder, dcColumnName)
WHERE qt.dcTableName = N'tKontoauszug'
GO
