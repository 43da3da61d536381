----------------------------------------------------------------------------------------------------
--- START #52101 Gewinnverteilung: Buchungen je Aktenjahr
--- AGr, 15.04.2019, DVD 19.2 Build 6
----------------------------------------------------------------------------------------------------
IF NOT EXISTS (SELECT * FROM dbo.syscolumns WHERE id = OBJECT_ID(N'[dbo].[tAuftBuchungen]') AND name = N'dlAbAktenjahr')
	ALTER TABLE [dbo].[tAuftBuchungen] ADD [dlAbAktenjahr] INT NOT NULL CONSTRAINT [tAuftBuchungen_dlAbAktenjahr_default] DEFAULT ((0))
GO
IF NOT EXISTS (SELECT * FROM dbo.syscolumns WHERE id = OBJECT_ID(N'[dbo].[tAuftBuchungen]') AND name = N'dlBisAktenjahr')
	ALTER TABLE [dbo].[tAuftBuchungen] ADD [dlBisAktenjahr] INT NOT NULL CONSTRAINT [tAuftBuchungen_dlBisAktenjahr_default] DEFAULT ((9999))
GO
IF EXISTS (SELECT * FROM sys.objects WHERE object_id = OBJECT_ID(N'[dbo].[GvAuftBuchung_Persist]') AND type IN (N'P', N'PC'))
	DROP PROCEDURE [dbo].[GvAuftBuchung_Persist]
GO
CREATE PROCEDURE [dbo].[GvAuftBuchung_Persist]
	@idAuftR INT,
	@nr INT,
	@rechnungslegung SMALLINT,
	@abJahrAlt INT,
	@krKennz SMALLINT,
	@vollSoll FLOAT,
	@vollHaben FLOAT,
	@teilSoll FLOAT,
	@teilHaben FLOAT,
	@vollHabenAufw FLOAT,
	@teilHabenAufw FLOAT,
	@abJahrNeu INT,
	@bisJahrNeu INT
AS
BEGIN
	SET NOCOUNT ON

	DECLARE @idKr INT
	DECLARE @idAuft INT
	DECLARE @idAuftBu INT

	SELECT @idKr = Kr_Id FROM dbo.Kontenrahmen WHERE Kr_Typ = 1 AND Kr_Kennzeichen = @krKennz

	SELECT @idAuft = idAuft
	FROM dbo.tAufteilung
	WHERE flAuftR = @idAuftR
		AND dlNr = @nr
		AND Rechnungslegung = @rechnungslegung

	-- ohne Aufteilung (oder ohne Kontenrahmen) nichts zu tun
	IF ISNULL(@idAuft, 0) = 0 OR @idKr IS NULL
		RETURN

	SELECT @idAuftBu = idAuftBu
	FROM dbo.tAuftBuchungen
	WHERE flAuftId = @idAuft
		AND flKrId = @idKr
		AND dlAbAktenjahr = @abJahrAlt

	IF ISNULL(@idAuftBu, 0) = 0
	BEGIN
		SELECT @idAuftBu = ID + 1 FROM dbo.tLookup WHERE dcTable = N'tAuftBuchungen'

		INSERT INTO dbo.tAuftBuchungen (idAuftBu, flAuftId, flKrId, dzKtoVollSoll, dzKtoVollHaben, dzKtoTeilSoll, dzKtoTeilHaben,
			dzKtoVollHabenAufwand, dzKtoTeilHabenAufwand, dlAbAktenjahr, dlBisAktenjahr)
		VALUES (@idAuftBu, @idAuft, @idKr, @vollSoll, @vollHaben, @teilSoll, @teilHaben,
			@vollHabenAufw, @teilHabenAufw, @abJahrNeu, @bisJahrNeu)

		UPDATE dbo.tLookup SET ID = @idAuftBu WHERE dcTable = N'tAuftBuchungen'
	END
	ELSE
	BEGIN
		UPDATE dbo.tAuftBuchungen
		SET dzKtoVollSoll = @vollSoll,
			dzKtoVollHaben = @vollHaben,
			dzKtoTeilSoll = @teilSoll,
			dzKtoTeilHaben = @teilHaben,
			dzKtoVollHabenAufwand = @vollHabenAufw,
			dzKtoTeilHabenAufwand = @teilHabenAufw,
			dlAbAktenjahr = @abJahrNeu,
			dlBisAktenjahr = @bisJahrNeu
		WHERE idAuftBu = @idAuftBu
	END
END
	GO
IF EXISTS (SELECT * FROM sys.objects WHERE object_id = OBJECT_ID(N'[dbo].[GvAuftBuchung_ClearStd]') AND type IN (N'P', N'PC'))
	DROP PROCEDURE [dbo].[GvAuftBuchung_ClearStd]
GO
CREATE PROCEDURE [dbo].[GvAuftBuchung_ClearStd]
	@idAuftR INT,
	@nr INT,
	@rechnungslegung SMALLINT,
	@krKennz SMALLINT
AS
BEGIN
	SET NOCOUNT ON

	DECLARE @idKr INT
	DECLARE @idAuft INT

	SELECT @idKr = Kr_Id FROM dbo.Kontenrahmen WHERE Kr_Typ = 1 AND Kr_Kennzeichen = @krKennz

	SELECT @idAuft = idAuft
	FROM dbo.tAufteilung
	WHERE flAuftR = @idAuftR
		AND dlNr = @nr
		AND Rechnungslegung = @rechnungslegung

	IF ISNULL(@idAuft, 0) <> 0
		DELETE FROM dbo.tAuftBuchungen
		WHERE flAuftId = @idAuft
			AND flKrId = @idKr
END
GO
----------------------------------------------------------------------------------------------------
--- ENDE #52101 Gewinnverteilung: Buchungen je Aktenjahr
--- AGr, 15.04.2019, DVD 19.2 Build 6
----------------------------------------------------------------------------------------------------

----------------------------------------------------------------------------------------------------
--- START #52102 Gewinnverteilung: handelsrechtliche Aufteilungen ab 2018
--- AGr, 15.04.2019, DVD 19.2 Build 6
----------------------------------------------------------------------------------------------------
EXEC dbo.GvAufteilung_Persist 1, N'Gewinn/Verlust (handelsrechtlich)', 1, 1, 100, -1, 0, 100, 1, 2018, 9999, 0
EXEC dbo.GvAuftBuchung_ClearStd 1, 100, 0, 1
EXEC dbo.GvAuftBuchung_ClearStd 1, 100, 0, 2
EXEC dbo.GvAuftBuchung_ClearStd 1, 100, 0, 30
EXEC dbo.GvAuftBuchung_Persist 1, 100, 0, 0, 1, 9690, 9580, 9790, 9520, 9600, 9700, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 100, 0, 0, 2, 9690, 9510, 9790, 9570, 9600, 9700, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 100, 0, 0, 30, 9690, 9580, 9790, 9520, 9600, 9700, 2018, 9999
GO  
EXEC dbo.GvAufteilung_Persist 1, N'Tätigkeitsvergütungen (auf gesellschaftsrechtlicher Grundlage)', 1, 3, 410, -1, 0, 400, 1, 2018, 9999, 0
EXEC dbo.GvAufteilung_Persist 1, N'Tantiemen (auf gesellschaftsrechtlicher Grundlage)', 1, 3, 421, -1, 0, 400, 1, 2018, 9999, 0
EXEC dbo.GvAufteilung_Persist 1, N'Darlehensverzinsungen (auf gesellschaftsrechtlicher Grundlage)', 1, 3, 430, -1, 0, 400, 1, 2018, 9999, 0
EXEC dbo.GvAufteilung_Persist 1, N'Gebrauchsüberlassungen (auf gesellschaftsrechtlicher Grundlage)', 1, 3, 440, -1, 0, 400, 1, 2018, 9999, 0
EXEC dbo.GvAufteilung_Persist 1, N'Sonstige Vergütungen (auf gesellschaftsrechtlicher Grundlage)', 1, 3, 450, -1, 0, 400, 1, 2018, 9999, 0
	GO
EXEC dbo.GvAuftBuchung_ClearStd 1, 410, 0, 1
EXEC dbo.GvAuftBuchung_ClearStd 1, 410, 0, 2
EXEC dbo.GvAuftBuchung_ClearStd 1, 410, 0, 30
EXEC dbo.GvAuftBuchung_Persist 1, 410, 0, 2018, 1, 9610, 9580, 9710, 9520, 9600, 9700, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 410, 0, 2018, 2, 9610, 9510, 9710, 9570, 9600, 9700, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 410, 0, 2018, 30, 9610, 9580, 9710, 9520, 9600, 9700, 2018, 9999
GO
EXEC dbo.GvAuftBuchung_ClearStd 1, 421, 0, 1
EXEC dbo.GvAuftBuchung_ClearStd 1, 421, 0, 2
EXEC dbo.GvAuftBuchung_ClearStd 1, 421, 0, 30
EXEC dbo.GvAuftBuchung_Persist 1, 421, 0, 2018, 1, 9620, 9580, 9720, 9520, 9600, 9700, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 421, 0, 2018, 2, 9620, 9510, 9720, 9570, 9600, 9700, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 421, 0, 2018, 30, 9620, 9580, 9720, 9520, 9600, 9700, 2018, 9999
GO
EXEC dbo.GvAuftBuchung_ClearStd 1, 430, 0, 1
EXEC dbo.GvAuftBuchung_ClearStd 1, 430, 0, 2
EXEC dbo.GvAuftBuchung_ClearStd 1, 430, 0, 30
EXEC dbo.GvAuftBuchung_Persist 1, 430, 0, 2018, 1, 9630, 9580, 9730, 9520, 9600, 9700, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 430, 0, 2018, 2, 9630, 9510, 9730, 9570, 9600, 9700, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 430, 0, 2018, 30, 9630, 9580, 9730, 9520, 9600, 9700, 2018, 9999
GO
EXEC dbo.GvAuftBuchung_ClearStd 1, 440, 0, 1
EXEC dbo.GvAuftBuchung_ClearStd 1, 440, 0, 2
EXEC dbo.GvAuftBuchung_ClearStd 1, 440, 0, 30
EXEC dbo.GvAuftBuchung_Persist 1, 440, 0, 2018, 1, 9640, 9580, 9740, 9520, 9600, 9700, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 440, 0, 2018, 2, 9640, 9510, 9740, 9570, 9600, 9700, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 440, 0, 2018, 30, 9640, 9580, 9740, 9520, 9600, 9700, 2018, 9999
	GO
EXEC dbo.GvAuftBuchung_ClearStd 1, 450, 0, 1
EXEC dbo.GvAuftBuchung_ClearStd 1, 450, 0, 2
EXEC dbo.GvAuftBuchung_ClearStd 1, 450, 0, 30
EXEC dbo.GvAuftBuchung_Persist 1, 450, 0, 2018, 1, 9650, 9580, 9750, 9520, 9600, 9700, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 450, 0, 2018, 2, 9650, 9510, 9750, 9570, 9600, 9700, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 450, 0, 2018, 30, 9650, 9580, 9750, 9520, 9600, 9700, 2018, 9999
GO
----------------------------------------------------------------------------------------------------
--- ENDE #52102 Gewinnverteilung: handelsrechtliche Aufteilungen ab 2018
--- AGr, 15.04.2019, DVD 19.2 Build 6
----------------------------------------------------------------------------------------------------

----------------------------------------------------------------------------------------------------
--- START #52103 Gewinnverteilung: steuerrechtliche Aufteilungen bis 2017 und ab 2018
--- AGr, 15.04.2019, DVD 19.2 Build 6
----------------------------------------------------------------------------------------------------
IF NOT EXISTS (SELECT * FROM dbo.tAufteilung WHERE flAuftR = 1 AND Rechnungslegung = 1 AND dlNr = 460)
	EXEC dbo.GvAufteilung_Persist 1, N'Variables an Fremdkapital', 2, 2, 1003, -1, 0, 400, 0, 2018, 9999, 1
GO  
UPDATE dbo.tAufteilung
SET dlNr = 460
WHERE flAuftR = 1
	AND Rechnungslegung = 1
	AND dlNr = 1003
	AND NOT EXISTS (SELECT * FROM dbo.tAufteilung T460 WHERE T460.flAuftR = 1 AND T460.Rechnungslegung = 1 AND T460.dlNr = 460)
GO
EXEC dbo.GvAuftBuchung_ClearStd 1, 460, 1, 1
EXEC dbo.GvAuftBuchung_ClearStd 1, 460, 1, 2
EXEC dbo.GvAuftBuchung_ClearStd 1, 460, 1, 30
EXEC dbo.GvAuftBuchung_Persist 1, 460, 1, 0, 1, 880, 890, 9141, 920, 0, 0, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 460, 1, 0, 2, 2010, 2020, 9141, 2070, 0, 0, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 460, 1, 0, 30, 880, 890, 9141, 920, 0, 0, 2018, 9999
	GO
EXEC dbo.GvAuftBuchung_ClearStd 1, 100, 1, 1
EXEC dbo.GvAuftBuchung_ClearStd 1, 100, 1, 2
EXEC dbo.GvAuftBuchung_ClearStd 1, 100, 1, 30
GO
EXEC dbo.GvAuftBuchung_Persist 1, 100, 1, 0, 1, 9690, 9580, 9790, 9520, 9600, 9700, 0, 2017
EXEC dbo.GvAuftBuchung_Persist 1, 100, 1, 0, 2, 9690, 9510, 9790, 9570, 9600, 9700, 0, 2017
EXEC dbo.GvAuftBuchung_Persist 1, 100, 1, 0, 30, 9690, 9580, 9790, 9520, 9600, 9700, 0, 2017
EXEC dbo.GvAuftBuchung_Persist 1, 100, 1, 2018, 1, 9690, 9580, 9790, 9142, 9600, 9700, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 100, 1, 2018, 2, 9690, 9510, 9790, 9142, 9600, 9700, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 100, 1, 2018, 30, 9690, 9580, 9790, 9142, 9600, 9700, 2018, 9999
GO
EXEC dbo.GvAuftBuchung_ClearStd 1, 102, 1, 1
EXEC dbo.GvAuftBuchung_ClearStd 1, 102, 1, 2
EXEC dbo.GvAuftBuchung_ClearStd 1, 102, 1, 30
GO
EXEC dbo.GvAuftBuchung_Persist 1, 102, 1, 0, 1, 9690, 9580, 9790, 9520, 9600, 9700, 0, 2017
EXEC dbo.GvAuftBuchung_Persist 1, 102, 1, 0, 2, 9690, 9510, 9790, 9570, 9600, 9700, 0, 2017
EXEC dbo.GvAuftBuchung_Persist 1, 102, 1, 0, 30, 9690, 9580, 9790, 9520, 9600, 9700, 0, 2017
EXEC dbo.GvAuftBuchung_Persist 1, 102, 1, 2018, 1, 9690, 9580, 9790, 9142, 9600, 9700, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 102, 1, 2018, 2, 9690, 9510, 9790, 9142, 9600, 9700, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 102, 1, 2018, 30, 9690, 9580, 9790, 9142, 9600, 9700, 2018, 9999
	GO
EXEC dbo.GvAuftBuchung_ClearStd 1, 321, 1, 1
EXEC dbo.GvAuftBuchung_ClearStd 1, 321, 1, 2
EXEC dbo.GvAuftBuchung_ClearStd 1, 321, 1, 30
GO  
EXEC dbo.GvAuftBuchung_Persist 1, 321, 1, 0, 1, 9610, 9580, 9710, 9520, 9600, 9700, 2016, 2017
EXEC dbo.GvAuftBuchung_Persist 1, 321, 1, 0, 2, 9610, 9510, 9710, 9570, 9600, 9700, 2016, 2017
EXEC dbo.GvAuftBuchung_Persist 1, 321, 1, 0, 30, 9610, 9580, 9710, 9520, 9600, 9700, 2016, 2017
EXEC dbo.GvAuftBuchung_Persist 1, 321, 1, 2018, 1, 9610, 9580, 9710, 9142, 9600, 9700, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 321, 1, 2018, 2, 9610, 9510, 9710, 9142, 9600, 9700, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 321, 1, 2018, 30, 9610, 9580, 9710, 9142, 9600, 9700, 2018, 9999
GO
EXEC dbo.GvAuftBuchung_ClearStd 1, 322, 1, 1
EXEC dbo.GvAuftBuchung_ClearStd 1, 322, 1, 2
EXEC dbo.GvAuftBuchung_ClearStd 1, 322, 1, 30
GO
EXEC dbo.GvAuftBuchung_Persist 1, 322, 1, 0, 1, 9620, 9580, 9720, 9520, 9600, 9700, 2016, 2017
EXEC dbo.GvAuftBuchung_Persist 1, 322, 1, 0, 2, 9620, 9510, 9720, 9570, 9600, 9700, 2016, 2017
EXEC dbo.GvAuftBuchung_Persist 1, 322, 1, 0, 30, 9620, 9580, 9720, 9520, 9600, 9700, 2016, 2017
EXEC dbo.GvAuftBuchung_Persist 1, 322, 1, 2018, 1, 9620, 9580, 9720, 9142, 9600, 9700, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 322, 1, 2018, 2, 9620, 9510, 9720, 9142, 9600, 9700, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 322, 1, 2018, 30, 9620, 9580, 9720, 9142, 9600, 9700, 2018, 9999
	GO
EXEC dbo.GvAuftBuchung_ClearStd 1, 323, 1, 1
EXEC dbo.GvAuftBuchung_ClearStd 1, 323, 1, 2
EXEC dbo.GvAuftBuchung_ClearStd 1, 323, 1, 30
GO
EXEC dbo.GvAuftBuchung_Persist 1, 323, 1, 0, 1, 9630, 9580, 9730, 9520, 9600, 9700, 2016, 2017
EXEC dbo.GvAuftBuchung_Persist 1, 323, 1, 0, 2, 9630, 9510, 9730, 9570, 9600, 9700, 2016, 2017
EXEC dbo.GvAuftBuchung_Persist 1, 323, 1, 0, 30, 9630, 9580, 9730, 9520, 9600, 9700, 2016, 2017
EXEC dbo.GvAuftBuchung_Persist 1, 323, 1, 2018, 1, 9630, 9580, 9730, 9142, 9600, 9700, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 323, 1, 2018, 2, 9630, 9510, 9730, 9142, 9600, 9700, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 323, 1, 2018, 30, 9630, 9580, 9730, 9142, 9600, 9700, 2018, 9999
GO
EXEC dbo.GvAuftBuchung_ClearStd 1, 324, 1, 1
EXEC dbo.GvAuftBuchung_ClearStd 1, 324, 1, 2
EXEC dbo.GvAuftBuchung_ClearStd 1, 324, 1, 30
GO
EXEC dbo.GvAuftBuchung_Persist 1, 324, 1, 0, 1, 9640, 9580, 9740, 9520, 9600, 9700, 2016, 2017
EXEC dbo.GvAuftBuchung_Persist 1, 324, 1, 0, 2, 9640, 9510, 9740, 9570, 9600, 9700, 2016, 2017
EXEC dbo.GvAuftBuchung_Persist 1, 324, 1, 0, 30, 9640, 9580, 9740, 9520, 9600, 9700, 2016, 2017
EXEC dbo.GvAuftBuchung_Persist 1, 324, 1, 2018, 1, 9640, 9580, 9740, 9142, 9600, 9700, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 324, 1, 2018, 2, 9640, 9510, 9740, 9142, 9600, 9700, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 324, 1, 2018, 30, 9640, 9580, 9740, 9142, 9600, 9700, 2018, 9999
	GO
EXEC dbo.GvAuftBuchung_ClearStd 1, 325, 1, 1
EXEC dbo.GvAuftBuchung_ClearStd 1, 325, 1, 2
EXEC dbo.GvAuftBuchung_ClearStd 1, 325, 1, 30
GO
EXEC dbo.GvAuftBuchung_Persist 1, 325, 1, 0, 1, 9650, 9580, 9750, 9520, 9600, 9700, 2016, 2017
EXEC dbo.GvAuftBuchung_Persist 1, 325, 1, 0, 2, 9650, 9510, 9750, 9570, 9600, 9700, 2016, 2017
EXEC dbo.GvAuftBuchung_Persist 1, 325, 1, 0, 30, 9650, 9580, 9750, 9520, 9600, 9700, 2016, 2017
EXEC dbo.GvAuftBuchung_Persist 1, 325, 1, 2018, 1, 9650, 9580, 9750, 9142, 9600, 9700, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 325, 1, 2018, 2, 9650, 9510, 9750, 9142, 9600, 9700, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 325, 1, 2018, 30, 9650, 9580, 9750, 9142, 9600, 9700, 2018, 9999
GO
EXEC dbo.GvAuftBuchung_ClearStd 1, 400, 1, 1
EXEC dbo.GvAuftBuchung_ClearStd 1, 400, 1, 2
EXEC dbo.GvAuftBuchung_ClearStd 1, 400, 1, 30
GO
EXEC dbo.GvAuftBuchung_Persist 1, 400, 1, 0, 1, 9610, 9580, 9710, 9520, 9600, 9700, 0, 2017
EXEC dbo.GvAuftBuchung_Persist 1, 400, 1, 0, 2, 9610, 9510, 9710, 9570, 9600, 9700, 0, 2017
EXEC dbo.GvAuftBuchung_Persist 1, 400, 1, 0, 30, 9610, 9580, 9710, 9520, 9600, 9700, 0, 2017
EXEC dbo.GvAuftBuchung_Persist 1, 400, 1, 2018, 1, 9610, 9580, 9710, 9142, 9600, 9700, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 400, 1, 2018, 2, 9610, 9510, 9710, 9142, 9600, 9700, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 400, 1, 2018, 30, 9610, 9580, 9710, 9142, 9600, 9700, 2018, 9999
	GO
EXEC dbo.GvAuftBuchung_ClearStd 1, 421, 1, 1
EXEC dbo.GvAuftBuchung_ClearStd 1, 421, 1, 2
EXEC dbo.GvAuftBuchung_ClearStd 1, 421, 1, 30
GO
EXEC dbo.GvAuftBuchung_Persist 1, 421, 1, 0, 1, 9620, 9580, 9720, 9520, 9600, 9700, 0, 2017
EXEC dbo.GvAuftBuchung_Persist 1, 421, 1, 0, 2, 9620, 9510, 9720, 9570, 9600, 9700, 0, 2017
EXEC dbo.GvAuftBuchung_Persist 1, 421, 1, 0, 30, 9620, 9580, 9720, 9520, 9600, 9700, 0, 2017
EXEC dbo.GvAuftBuchung_Persist 1, 421, 1, 2018, 1, 9620, 9580, 9720, 9142, 9600, 9700, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 421, 1, 2018, 2, 9620, 9510, 9720, 9142, 9600, 9700, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 421, 1, 2018, 30, 9620, 9580, 9720, 9142, 9600, 9700, 2018, 9999
GO
EXEC dbo.GvAuftBuchung_ClearStd 1, 430, 1, 1
EXEC dbo.GvAuftBuchung_ClearStd 1, 430, 1, 2
EXEC dbo.GvAuftBuchung_ClearStd 1, 430, 1, 30
GO  
EXEC dbo.GvAuftBuchung_Persist 1, 430, 1, 0, 1, 9630, 9580, 9730, 9520, 9600, 9700, 0, 2017
EXEC dbo.GvAuftBuchung_Persist 1, 430, 1, 0, 2, 9630, 9510, 9730, 9570, 9600, 9700, 0, 2017
EXEC dbo.GvAuftBuchung_Persist 1, 430, 1, 0, 30, 9630, 9580, 9730, 9520, 9600, 9700, 0, 2017
EXEC dbo.GvAuftBuchung_Persist 1, 430, 1, 2018, 1, 9630, 9580, 9730, 9142, 9600, 9700, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 430, 1, 2018, 2, 9630, 9510, 9730, 9142, 9600, 9700, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 430, 1, 2018, 30, 9630, 9580, 9730, 9142, 9600, 9700, 2018, 9999
	GO
EXEC dbo.GvAuftBuchung_ClearStd 1, 440, 1, 1
EXEC dbo.GvAuftBuchung_ClearStd 1, 440, 1, 2
EXEC dbo.GvAuftBuchung_ClearStd 1, 440, 1, 30
GO
EXEC dbo.GvAuftBuchung_Persist 1, 440, 1, 0, 1, 9640, 9580, 9740, 9520, 9600, 9700, 0, 2017
EXEC dbo.GvAuftBuchung_Persist 1, 440, 1, 0, 2, 9640, 9510, 9740, 9570, 9600, 9700, 0, 2017
EXEC dbo.GvAuftBuchung_Persist 1, 440, 1, 0, 30, 9640, 9580, 9740, 9520, 9600, 9700, 0, 2017
EXEC dbo.GvAuftBuchung_Persist 1, 440, 1, 2018, 1, 9640, 9580, 9740, 9142, 9600, 9700, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 440, 1, 2018, 2, 9640, 9510, 9740, 9142, 9600, 9700, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 440, 1, 2018, 30, 9640, 9580, 9740, 9142, 9600, 9700, 2018, 9999
GO
EXEC dbo.GvAuftBuchung_ClearStd 1, 450, 1, 1
EXEC dbo.GvAuftBuchung_ClearStd 1, 450, 1, 2
EXEC dbo.GvAuftBuchung_ClearStd 1, 450, 1, 30
GO
EXEC dbo.GvAuftBuchung_Persist 1, 450, 1, 0, 1, 9650, 9580, 9750, 9520, 9600, 9700, 0, 2017
EXEC dbo.GvAuftBuchung_Persist 1, 450, 1, 0, 2, 9650, 9510, 9750, 9570, 9600, 9700, 0, 2017
EXEC dbo.GvAuftBuchung_Persist 1, 450, 1, 0, 30, 9650, 9580, 9750, 9520, 9600, 9700, 0, 2017
EXEC dbo.GvAuftBuchung_Persist 1, 450, 1, 2018, 1, 9650, 9580, 9750, 9142, 9600, 9700, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 450, 1, 2018, 2, 9650, 9510, 9750, 9142, 9600, 9700, 2018, 9999
EXEC dbo.GvAuftBuchung_Persist 1, 450, 1, 2018, 30, 9650, 9580, 9750, 9142, 9600, 9700, 2018, 9999
	GO
----------------------------------------------------------------------------------------------------
--- ENDE #52103 Gewinnverteilung: steuerrechtliche Aufteilungen bis 2017 und ab 2018
--- AGr, 15.04.2019, DVD 19.2 Build 6
----------------------------------------------------------------------------------------------------
