----------------------------------------------------------------------------------------------------
--- START #51788 Mitarbeiterplanung: Indizes
--- SFi, 04.03.2019, DVD 19.2 Build 3
----------------------------------------------------------------------------------------------------
IF EXISTS (SELECT * FROM sys.indexes AS i WHERE i.object_id = OBJECT_ID(N'[dbo].[tAuftragMitPlanung]')
	AND (SELECT COUNT(*) FROM sys.index_columns AS ic WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal > 0) = 1
	AND (SELECT COUNT(*) FROM sys.index_columns AS ic INNER JOIN sys.columns AS c ON c.object_id = ic.object_id AND c.column_id = ic.column_id
		WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal > 0 AND c.name IN (N'flAuftrag')) = 1
	AND NOT EXISTS (SELECT * FROM sys.index_columns AS ic INNER JOIN sys.columns AS c ON c.object_id = ic.object_id AND c.column_id = ic.column_id
		WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.is_included_column = 1 AND c.name = N'dtStart'))
	DROP INDEX [IDX_TAUFTRAGMITPLANUNG_FLAUFTRAG] ON [dbo].[tAuftragMitPlanung]
GO
IF NOT EXISTS (SELECT * FROM sys.indexes AS i WHERE i.object_id = OBJECT_ID(N'[dbo].[tAuftragMitPlanung]')
	AND (SELECT COUNT(*) FROM sys.index_columns AS ic WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal > 0) = 1
	AND (SELECT COUNT(*) FROM sys.index_columns AS ic INNER JOIN sys.columns AS c ON c.object_id = ic.object_id AND c.column_id = ic.column_id
		WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal > 0 AND c.name IN (N'flAuftrag')) = 1)
CREATE NONCLUSTERED INDEX [IDX_TAUFTRAGMITPLANUNG_FLAUFTRAG] ON [dbo].[tAuftragMitPlanung]
(
	[flAuftrag] ASC
)
INCLUDE ([dtStart]) WITH (PAD_INDEX = OFF, STATISTICS_NORECOMPUTE = OFF, SORT_IN_TEMPDB = OFF, DROP_EXISTING = OFF, ONLINE = OFF, ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON) ON [PRIMARY]
GO
IF EXISTS (SELECT * FROM sys.indexes AS i WHERE i.object_id = OBJECT_ID(N'[dbo].[tAuftragMitPlanung]')
	AND (SELECT COUNT(*) FROM sys.index_columns AS ic WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal > 0) = 1
	AND (SELECT COUNT(*) FROM sys.index_columns AS ic INNER JOIN sys.columns AS c ON c.object_id = ic.object_id AND c.column_id = ic.column_id
		WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal > 0 AND c.name IN (N'flMitarbeiter')) = 1
	AND NOT EXISTS (SELECT * FROM sys.index_columns AS ic INNER JOIN sys.columns AS c ON c.object_id = ic.object_id AND c.column_id = ic.column_id
		WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.is_included_column = 1 AND c.name = N'dtStart'))
	DROP INDEX [IDX_TAUFTRAGMITPLANUNG_FLMITARBEITER] ON [dbo].[tAuftragMitPlanung]
GO
IF NOT EXISTS (SELECT * FROM sys.indexes AS i WHERE i.object_id = OBJECT_ID(N'[dbo].[tAuftragMitPlanung]')
	AND (SELECT COUNT(*) FROM sys.index_columns AS ic WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal > 0) = 1
	AND (SELECT COUNT(*) FROM sys.index_columns AS ic INNER JOIN sys.columns AS c ON c.object_id = ic.object_id AND c.column_id = ic.column_id
		WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal > 0 AND c.name IN (N'flMitarbeiter')) = 1)
CREATE NONCLUSTERED INDEX [IDX_TAUFTRAGMITPLANUNG_FLMITARBEITER] ON [dbo].[tAuftragMitPlanung]
(
	[flMitarbeiter] ASC
)
INCLUDE ([flAuftrag], [dtStart]) WITH (PAD_INDEX = OFF, STATISTICS_NORECOMPUTE = OFF, SORT_IN_TEMPDB = OFF, DROP_EXISTING = OFF, ONLINE = OFF, ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON) ON [PRIMARY]
	GO
IF EXISTS (SELECT * FROM sys.indexes AS i WHERE i.object_id = OBJECT_ID(N'[dbo].[tMPVersion_MPAuftrag]')
	AND (SELECT COUNT(*) FROM sys.index_columns AS ic WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal > 0) = 1
	AND (SELECT COUNT(*) FROM sys.index_columns AS ic INNER JOIN sys.columns AS c ON c.object_id = ic.object_id AND c.column_id = ic.column_id
		WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal > 0 AND c.name IN (N'flMPVersion')) = 1
	AND NOT EXISTS (SELECT * FROM sys.index_columns AS ic INNER JOIN sys.columns AS c ON c.object_id = ic.object_id AND c.column_id = ic.column_id
		WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.is_included_column = 1 AND c.name = N'flMPAuftrag'))
	DROP INDEX [IDX_TMPVERSION_MPAUFTRAG_FLMPVERSION] ON [dbo].[tMPVersion_MPAuftrag]
GO
IF NOT EXISTS (SELECT * FROM sys.indexes AS i WHERE i.object_id = OBJECT_ID(N'[dbo].[tMPVersion_MPAuftrag]')
	AND (SELECT COUNT(*) FROM sys.index_columns AS ic WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal > 0) = 1
	AND (SELECT COUNT(*) FROM sys.index_columns AS ic INNER JOIN sys.columns AS c ON c.object_id = ic.object_id AND c.column_id = ic.column_id
		WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal > 0 AND c.name IN (N'flMPVersion')) = 1)
CREATE NONCLUSTERED INDEX [IDX_TMPVERSION_MPAUFTRAG_FLMPVERSION] ON [dbo].[tMPVersion_MPAuftrag]
(
	[flMPVersion] ASC
)
INCLUDE ([flMPAuftrag]) WITH (PAD_INDEX = OFF, STATISTICS_NORECOMPUTE = OFF, SORT_IN_TEMPDB = OFF, DROP_EXISTING = OFF, ONLINE = OFF, ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON) ON [PRIMARY]
GO
----------------------------------------------------------------------------------------------------
--- ENDE #51788 Mitarbeiterplanung: Indizes
--- SFi, 04.03.2019, DVD 19.2 Build 3
----------------------------------------------------------------------------------------------------

----------------------------------------------------------------------------------------------------
--- START #51790 Mitarbeiterplanung: inaktive Planversionen bereinigen
--- SFi, 04.03.2019, DVD 19.2 Build 3
----------------------------------------------------------------------------------------------------
DELETE FROM dbo.tMPVersion
WHERE AktiveVersion = 0
GO  
DELETE MA
FROM dbo.tMPAuftrag MA
WHERE NOT EXISTS (SELECT * FROM dbo.tMPVersion_MPAuftrag VM WHERE VM.flMPAuftrag = MA.idMPAuftrag)
	GO
UPDATE dbo.tMPVersion
SET Planversion = 1
GO
----------------------------------------------------------------------------------------------------
--- ENDE #51790 Mitarbeiterplanung: inaktive Planversionen bereinigen
--- SFi, 04.03.2019, DVD 19.2 Build 3
----------------------------------------------------------------------------------------------------

----------------------------------------------------------------------------------------------------
--- START #51802 Posteingang: Dokumentvorlage Unterlage (Steuern)
--- RWo, 06.03.2019, DVD 19.2 Build 3
----------------------------------------------------------------------------------------------------
DECLARE @newid INT
DECLARE @propString NVARCHAR(MAX)

SET @propString = N'<?xml version="1.0"?>'
		+ N'<PROPCOL VERSIONOFFORMAT="103" VERSIONOFDATA="0">'
		+ N'<ELEMENT NAME="sMatchcode" VBTYPE="8" VALUE="Steuern" DEFAULT=""/>'
		+ N'<ELEMENT NAME="lDocType" VBTYPE="3" VALUE="7" DEFAULT="0"/>'
		+ N'<ELEMENT NAME="bPosteingang" VBTYPE="11" VALUE="-1" DEFAULT="0"/>'
		+ N'<ELEMENT NAME="lErstellerTypEingang" VBTYPE="3" VALUE="4" DEFAULT="0"/>'
		+ N'<ELEMENT NAME="lAbsendertyp" VBTYPE="3" VALUE="4" DEFAULT="0"/>'
		+ N'<ELEMENT NAME="bPostausgang" VBTYPE="11" VALUE="0" DEFAULT="0"/>'
		+ N'<ELEMENT NAME="lErstellerTypAusgang" VBTYPE="3" VALUE="0" DEFAULT="0"/>'
		+ N'<ELEMENT NAME="lEmpfaengertyp1" VBTYPE="3" VALUE="0" DEFAULT="0"/>'
		+ N'<ELEMENT NAME="lEmpfaengertyp2" VBTYPE="3" VALUE="0" DEFAULT="0"/>'
		+ N'<ELEMENT NAME="lAbweichenderNameID" VBTYPE="3" VALUE="2" DEFAULT="1"/>'
		+ N'<ELEMENT NAME="sAbweichenderName" VBTYPE="8" VALUE="" DEFAULT=""/>'
		+ N'<ELEMENT NAME="lPostausgangBeimDrucken" VBTYPE="3" VALUE="0" DEFAULT="0"/>'
		+ N'<ELEMENT NAME="lFristtypEingang" VBTYPE="3" VALUE="1" DEFAULT="1"/>'
		+ N'<ELEMENT NAME="lFristtypAusgang" VBTYPE="3" VALUE="1" DEFAULT="1"/>'
		+ N'<ELEMENT NAME="lVersandartEingang" VBTYPE="3" VALUE="11" DEFAULT="1"/>'
		+ N'<ELEMENT NAME="lVersandartAusgang" VBTYPE="3" VALUE="1" DEFAULT="1"/>'
		+ N'<ELEMENT NAME="sPropShowOnStart" VBTYPE="11" VALUE="0" DEFAULT="0"/>'
		+ N'</PROPCOL>'

EXEC dbo.spQuor_get_id 'Dokumentvorlagen', @newid OUTPUT, 1

INSERT INTO dbo.Dokumentvorlagen (
		DokV_Id, Reg_Id, App_Id, DokV_Original, DokV_Titel, DokV_Key,
		DokV_ResID, DokV_Einmalig, DokV_InArbeit, DokV_Aktenbereich, DokV_Druckbar, DokV_PropShowOnStart,
		DokV_DocProperties, DokV_DocPropTabCaptions, DokV_DocPrntOpt, DokV_DocPrntOptTabCs, DokV_Properties, DokV_PropTabCaptions,
		DokV_PropString, DokV_PrntOpt, DokV_PrntOptTabCs, DokV_PrntOptText, DokV_PrntOptGenText, DokV_Bilanzbericht,
		DokV_PrntCaps, DokV_PrntDlgInfo, dlDvAktenversion, diAEDokumentstufe, dlDvAuslagern, diCreateNodeOnImport,
		dlDokVListeFunctions, flChangedBy, ddChanged, diInheritPropsJahresakte, flZustKanzlei, dbNoCboZustKanzlei,
		flParentRegDauerakte, flParentRegJahresakte, dlNotifyOnAction, dbDeleted, diDokTyp, dbPosteingang,
		dbPostausgang, dcMatchcode, dbIntern, dlFeatures, dlAPIContainer, dcDvDatenserver,
		dbDefault, dcGUID, ResxKeyImage, ResxKeyTitle, ResxNameImage, ResxNameTitle)
VALUES (
		@newid, 7198, 1060, 0, N'Unterlage', -1,
		117, -1, 0, 2, -1, 0,
		0, NULL, 0, NULL, 0, NULL,
		@propString, 0, NULL, NULL, NULL, 0,
		NULL, NULL, 2, 0, 0, -1,
		0, NULL, NULL, 2, NULL, -1,
		NULL, 42, NULL, 0, 7, -1,
		0, NULL, 0, 0, 0, NULL,
		0, NULL, NULL, NULL, NULL, NULL)
GO
----------------------------------------------------------------------------------------------------
--- ENDE #51802 Posteingang: Dokumentvorlage Unterlage (Steuern)
--- RWo, 06.03.2019, DVD 19.2 Build 3
----------------------------------------------------------------------------------------------------

----------------------------------------------------------------------------------------------------
--- START #51790 Mitarbeiterplanung: Zeiten ohne Planauftrag entfernen
--- SFi, 04.03.2019, DVD 19.2 Build 3
----------------------------------------------------------------------------------------------------
DELETE FROM dbo.tMPMitZeitAuftrag
WHERE flMPAuftrag IS NULL
GO
----------------------------------------------------------------------------------------------------
--- ENDE #51790 Mitarbeiterplanung: Zeiten ohne Planauftrag entfernen
--- SFi, 04.03.2019, DVD 19.2 Build 3
----------------------------------------------------------------------------------------------------
